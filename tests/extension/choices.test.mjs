// The popup's decisions: what the folder and tag fields offer, what Enter
// and the arrow keys do, which words of a result are marked.

import assert from "node:assert/strict";
import { test } from "node:test";

import {
  checkText,
  countText,
  folderChoices,
  highlight,
  rememberFolder,
  searchTerms,
  showsPlace,
  tagChoices,
  tagEnter,
  unbookmarkable,
  viewAfter,
} from "../../extension/lib/choices.js";

const folder = (id, ...path) => ({ id, name: path[path.length - 1], path });
const birds = folder("b", "Nature", "Birds");
const reading = folder("r", "Reading");

// Each choice in short: "Name" for a folder, "+Name@Place" for one to create.
const shown = ({ items, selected }) => ({
  items: items.map((c) => (c.kind === "create" ? `+${c.name}@${c.path.join("/") || "top"}` : c.name)),
  selected,
});

test("folderChoices: recent folders first when empty, a new folder for a name that is none", () => {
  const cases = [
    ["empty: the top level, the recent ones, then the rest; nothing taken by Enter",
     "", { matches: [birds, reading], recent: [reading] },
     { items: ["Top level", "Reading", "Birds"], selected: -1 }],
    ["a match is taken by Enter, and a name that is not exact can still be made",
     "bird", { matches: [birds] },
     { items: ["Birds", "+bird@top"], selected: 0 }],
    ["an exact name (any case) offers nothing to create",
     "BIRDS", { matches: [birds] },
     { items: ["Birds"], selected: 0 }],
    ["no folder: creating it is what Enter does, in the chosen folder first",
     "Reading list 2025", { matches: [], parent: { id: "b", path: ["Nature", "Birds"] } },
     { items: ["+Reading list 2025@Nature/Birds", "+Reading list 2025@top"], selected: 0 }],
    ["the top level by name",
     "top", { matches: [] },
     { items: ["Top level", "+top@top"], selected: 0 }],
    ["surrounding blanks are not part of the name",
     "  Owls ", { matches: [] },
     { items: ["+Owls@top"], selected: 0 }],
  ];
  for (const [what, text, options, want] of cases) assert.deepEqual(shown(folderChoices(text, options)), want, what);
});

test("rememberFolder keeps the latest first, once, at most five, never the top level", () => {
  const cases = [
    [[], "a", ["a"]],
    [["a", "b"], "b", ["b", "a"]],
    [["a", "b", "c", "d", "e"], "f", ["f", "a", "b", "c", "d"]],
    [["a"], null, ["a"]],
    [undefined, "a", ["a"]],
  ];
  for (const [recent, id, want] of cases) assert.deepEqual(rememberFolder(recent, id), want, `${recent} + ${id}`);
});

test("tagChoices and tagEnter: the first fitting suggestion is taken, then the text, then Enter saves", () => {
  const cases = [
    ["suggestions that still fit the text, the first highlighted",
     "bir", ["birding", "birds", "raptors"], [], { items: ["birding", "birds"], selected: 0 }],
    ["tags already taken are left out", "bir", ["birding", "birds"], ["birding"], { items: ["birds"], selected: 0 }],
    ["suggestions for an older text that no longer fit are dropped", "birx", ["birding"], [], { items: [], selected: -1 }],
    ["nothing typed, nothing offered", "", ["birding"], [], { items: [], selected: -1 }],
  ];
  for (const [what, text, suggestions, taken, want] of cases) {
    assert.deepEqual(tagChoices(text, suggestions, taken), want, what);
  }
  assert.deepEqual(tagEnter("bir", "birding"), { action: "add", tag: "birding" });
  assert.deepEqual(tagEnter(" raptors ", undefined), { action: "add", tag: "raptors" });
  assert.deepEqual(tagEnter("  ", undefined), { action: "save" });
});

test("viewAfter: the arrow keys move between the views and wrap around", () => {
  const views = ["save", "search", "browse"];
  const cases = [
    ["save", "ArrowRight", "search"],
    ["browse", "ArrowRight", "save"],
    ["save", "ArrowLeft", "browse"],
    ["search", "Home", "save"],
    ["search", "End", "browse"],
    ["search", "ArrowDown", null],
    ["search", "Enter", null],
  ];
  for (const [from, key, want] of cases) assert.equal(viewAfter(views, from, key), want, `${from} ${key}`);
});

test("searchTerms: words, quoted phrases and #tags", () => {
  const cases = [
    ["kestrel notes", { terms: ["kestrel", "notes"], tags: [] }],
    ['"field notes" kestrel', { terms: ["field notes", "kestrel"], tags: [] }],
    ["#birding kestrel", { terms: ["kestrel"], tags: ["birding"] }],
    ['"#not a tag"', { terms: ["#not a tag"], tags: [] }],
    ["# alone", { terms: ["#", "alone"], tags: [] }],
    ['"unclosed phrase', { terms: ["unclosed phrase"], tags: [] }],
    ["   ", { terms: [], tags: [] }],
  ];
  for (const [text, want] of cases) assert.deepEqual(searchTerms(text), want, text);
});

test("highlight marks every find, ignoring case and accents, and keeps the text whole", () => {
  const marks = (runs) => runs.map((r) => (r.hit ? `[${r.text}]` : r.text)).join("");
  const cases = [
    ["Kestrel field notes", ["notes", "kestrel"], "[Kestrel] field [notes]"],
    ["Café crème", ["cafe"], "[Café] crème"],
    ["CAFE", ["café"], "[CAFE]"],
    ["aaaa", ["aa"], "[aaaa]"],
    ["overlapping kestrels", ["kest", "strel"], "overlapping [kestrel]s"],
    ["日本語のページ", ["本語"], "日[本語]のページ"],
    ["emoji 😀 kept", ["kept"], "emoji 😀 [kept]"],
    ["nothing here", ["zzz", ""], "nothing here"],
    ["100% sure", ["%"], "100[%] sure"],
  ];
  for (const [text, terms, want] of cases) {
    const runs = highlight(text, terms);
    assert.equal(marks(runs), want, text);
    assert.equal(runs.map((r) => r.text).join(""), text, `${text}: nothing lost`);
  }
});

test("countText, showsPlace and unbookmarkable", () => {
  assert.equal(countText(1), "1 result");
  assert.equal(countText(10447), "10,447 results");
  assert.equal(countText(0), "0 results");
  assert.equal(countText(25, true), "25+ results");
  assert.equal(showsPlace({ parentId: "a" }, "a"), false);
  assert.equal(showsPlace({ parentId: null }, null), false);
  assert.equal(showsPlace({}, null), false);
  assert.equal(showsPlace({ parentId: "a" }, null), true);
  const pages = [
    ["https://example.org/", false],
    ["file:///home/notes.html", false],
    ["mailto:someone@example.org", false],
    ["chrome://settings/", true],
    ["about:addons", true],
    ["ABOUT:blank", true],
    ["edge://newtab/", true],
    ["moz-extension://1234/popup.html", true],
    ["chrome-extension://abcd/popup.html", true],
    ["view-source:https://example.org/", true],
    ["", true],
  ];
  for (const [url, refused] of pages) assert.equal(unbookmarkable(url) !== "", refused, url);
  assert.match(unbookmarkable("chrome://settings/"), /browser's own pages \(chrome:\)/);
});

test("checkText: the last link check of a saved page in words", () => {
  const checked = "2026-12-14 09:30:00";
  const cases = [
    ["never checked", undefined, ""],
    ["an older host's book without a check", {}, ""],
    ["works", { outcome: "ok", status: 200, checked }, "Link works (checked 2026-12-14)."],
    ["moved, with the target",
     { outcome: "redirected", status: 301, finalUrl: "https://new.example/", checked },
     "Link moves to https://new.example/ (checked 2026-12-14)."],
    ["moved, the target unknown", { outcome: "redirected", checked }, "Link moves elsewhere (checked 2026-12-14)."],
    ["gone, with its status", { outcome: "gone", status: 404, checked }, "Link is gone (HTTP 404) (checked 2026-12-14)."],
    ["gone, no status", { outcome: "gone", status: null, checked }, "Link is gone (checked 2026-12-14)."],
    ["failed, with the reason",
     { outcome: "error", status: null, error: "connection reset", checked },
     "Link check failed: connection reset (checked 2026-12-14)."],
    ["failed, a status alone", { outcome: "error", status: 503, error: null, checked },
     "Link check failed (HTTP 503) (checked 2026-12-14)."],
    ["no time stamp", { outcome: "ok" }, "Link works."],
  ];
  for (const [what, check, want] of cases) assert.equal(checkText(check), want, what);
});
