// The popup's helpers for the host's listings and the limits it checks
// before sending, under node's own test runner.

import assert from "node:assert/strict";
import { test } from "node:test";

import { FolderIndex, nameCursor, savedBooks, savedQuery, showPath, whereIs } from "../../extension/lib/library.js";
import { bookRefusal, fitBytes, tagRefusal } from "../../extension/lib/rules.js";

const rows = (...names) => names.map((name, i) => ({ id: `id${i}`, name }));

test("nameCursor stops before the last run of equal names, so that it is read again whole", () => {
  const cases = [
    ["a short page is the last", rows("a", "b"), 3, null],
    ["distinct names: the row before the last, whose run is read again", rows("a", "b", "c"), 3, "id1"],
    ["a final run of ties: the row before it", rows("a", "b", "b"), 3, "id0"],
    ["a longer final run", rows("a", "c", "c", "c"), 4, "id0"],
    ["one name throughout: the last row, nothing before", rows("x", "x", "x"), 3, "id2"],
  ];
  for (const [what, page, size, want] of cases) assert.equal(nameCursor(page, size), want, what);
});

test("savedQuery drops the scheme, which nearly every address holds", () => {
  const cases = [
    ["https://github.com/", "github.com/"],
    ["HTTP://Example.org/a?b", "Example.org/a?b"],
    ["file:///home/notes.html", "/home/notes.html"],
    ["mailto:someone@example.org", "mailto:someone@example.org"],
    ["https://ab", "https://ab"],
  ];
  for (const [url, want] of cases) assert.equal(savedQuery(url), want, url);
});

test("savedBooks puts each bookmark's last link check beside it, and reads an older host's answer", () => {
  const gone = { id: "b", outcome: "gone", status: 404, checked: "2026-12-14 09:30:00" };
  const cases = [
    ["an older host: books alone", { books: [{ id: "a" }] }, [{ id: "a" }]],
    ["no books", { books: [] }, []],
    ["nothing at all", {}, []],
    ["a check for one of two", { books: [{ id: "a" }, { id: "b" }], checks: [gone] }, [{ id: "a" }, { id: "b", check: gone }]],
    ["a check for a bookmark not listed is dropped", { books: [{ id: "a" }], checks: [gone] }, [{ id: "a" }]],
  ];
  for (const [what, reply, want] of cases) assert.deepEqual(savedBooks(reply), want, what);
});

test("bookRefusal names the first field that cannot be stored, counting bytes", () => {
  const ok = { name: "Kestrel", url: "https://example.org", description: "" };
  const cases = [
    ["all fine", ok, null],
    ["no address", { ...ok, url: "" }, "url"],
    ["an address of 2049 bytes", { ...ok, url: "h".repeat(2049) }, "url"],
    ["no name", { ...ok, name: "" }, "name"],
    ["a name of 2048 bytes is fine", { ...ok, name: "n".repeat(2048) }, null],
    ["a name of 1025 two-byte letters is 2050 bytes", { ...ok, name: "é".repeat(1025) }, "name"],
    ["a description of 4097 bytes", { ...ok, description: "d".repeat(4097) }, "description"],
    ["the address is named before the name", { name: "", url: "", description: "" }, "url"],
  ];
  for (const [what, fields, want] of cases) assert.equal(bookRefusal(fields)?.field ?? null, want, what);
});

test("tagRefusal: the tag rules, in words", () => {
  const many = Array.from({ length: 24 }, (_, i) => `t${i}`);
  const cases = [
    ["a plain tag", "birding", [], ""],
    ["letters, digits, - and _", "a-Z_9", [], ""],
    ["empty", "", [], /at least one character/],
    ["a space", "two words", [], /a space is not allowed/],
    ["a dot", "rapt.or", [], /"\." is not allowed/],
    ["an accent", "café", [], /"é" is not allowed/],
    ["129 characters", "x".repeat(129), [], /at most 128 characters/],
    ["given twice", "owls", ["owls"], /"owls" is already among the tags/],
    ["a 25th tag", "more", many, /at most 24 tags/],
  ];
  for (const [what, tag, tags, want] of cases) {
    const got = tagRefusal(tag, tags);
    if (want === "") assert.equal(got, "", what);
    else assert.match(got, want, what);
  }
});

test("fitBytes cuts on a character boundary", () => {
  const cases = [
    ["abc", 5, "abc"],
    ["abcdef", 3, "abc"],
    ["ééé", 5, "éé"],
    ["a😀b", 4, "a"],
    ["a😀b", 5, "a😀"],
  ];
  for (const [text, max, want] of cases) assert.equal(fitBytes(text, max), want, `${text} ${max}`);
});

test("FolderIndex: paths, a loop cut where it repeats, and the search's order", () => {
  const index = new FolderIndex([
    ["n", "Nature", null],
    ["b", "Birds", "n"],
    ["r", "Raptors", "b"],
    ["bt", "Birdtables", null],
    ["x", "Loop x", "y"],
    ["y", "Loop y", "x"],
  ]);
  assert.deepEqual(index.path("r"), ["Nature", "Birds", "Raptors"]);
  assert.deepEqual(index.path("unknown"), []);
  assert.deepEqual(index.path("x"), ["Loop y", "Loop x"]);
  // Names that start with the text first, then shallower, then by path.
  assert.deepEqual(index.search("bird", 5).map((f) => f.name), ["Birdtables", "Birds"]);
  assert.deepEqual(index.search("RAPT", 5).map((f) => f.path), [["Nature", "Birds", "Raptors"]]);
  index.add({ id: "new", name: "Reading list", parentId: "n" });
  assert.deepEqual(index.path("new"), ["Nature", "Reading list"]);
  assert.equal(showPath([]), "Top level");
  assert.equal(whereIs({ parentId: "b" }, index), "Nature › Birds");
  assert.equal(whereIs({ parentId: "gone", parentName: "Old" }, index), "Old");
  assert.equal(whereIs({ parentId: null }, index), "Top level");
});
