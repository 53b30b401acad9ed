// popup.html names every module of the popup for preloading: one left out
// is fetched only when the module that imports it has arrived, a level of
// imports after another, and the popup opens that much later.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const extension = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "extension");

// Every module reachable from `entry`, as paths relative to the extension.
function moduleGraph(entry) {
  const seen = new Set();
  const visit = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    const text = fs.readFileSync(path.join(extension, name), "utf8");
    for (const match of text.matchAll(/(?:from|import) "(\.[^"]+)"/g)) {
      visit(path.posix.join(path.posix.dirname(name), match[1]));
    }
  };
  visit(entry);
  return seen;
}

test("the popup page preloads exactly the modules its scripts import", () => {
  const page = fs.readFileSync(path.join(extension, "popup.html"), "utf8");
  const scripts = [...page.matchAll(/<script type="module"[^>]*src="([^"]+)"/g)].map((m) => m[1]);
  const preloaded = [...page.matchAll(/<link rel="modulepreload" href="([^"]+)"/g)].map((m) => m[1]);
  const imported = new Set(scripts.flatMap((script) => [...moduleGraph(script)]));
  for (const script of scripts) imported.delete(script);
  assert.deepEqual([...preloaded].sort(), [...imported].sort());
  assert.equal(new Set(preloaded).size, preloaded.length, "a module preloaded twice");
});
