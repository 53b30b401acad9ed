// A real Chromium profile's Bookmarks file, imported: a headless Chromium
// with a small extension that holds the "bookmarks" permission builds a tree
// (nested folders, unicode names, the same URL twice in one folder and once
// more elsewhere, an empty folder), Chromium writes its Bookmarks file, and
// `sorvane import --from chromium --profile` brings it in. Then the checks a
// user relies on: the tree arrives as the browser shows it, a second import
// adds nothing, and export, import into an empty database and export again
// give the same bytes.
//
//   node import_e2e.mjs SORVANE
//
// Exits 0 when every check passed, 1 on a failure, 77 when Chromium or
// playwright-core is not installed (scripts/deps.sh --browser installs both).

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { cleanUp, deadline, killBrowserGroups, launch, loadChromium, makeHome, makeTally } from "./browser.mjs";

const [sorvane] = process.argv.slice(2);
if (!sorvane) {
  console.error("usage: node import_e2e.mjs SORVANE");
  process.exit(2);
}
const chromium = await loadChromium();

const started = Date.now();
const { home, userDataDir, env } = makeHome();
const extensionDir = path.join(home, "extension");

const tally = makeTally();
const { check, equal } = tally;
let context = null;

// Closes the browser, which makes it write its files, and ends what is left.
async function closeBrowser() {
  if (context) {
    await deadline(context.close(), 15000, "closing the browser").catch(() => {});
    context = null;
  }
  killBrowserGroups(userDataDir);
}

const watchdog = setTimeout(() => {
  console.log("not ok - the whole test took longer than 180 s");
  killBrowserGroups(userDataDir);
  fs.rmSync(home, { recursive: true, force: true });
  process.exit(1);
}, 180000);

function run(args) {
  const result = spawnSync(sorvane, args, { env, encoding: "utf8", timeout: 60000 });
  if (result.error) throw result.error;
  return result;
}

// The payload of a JSON envelope printed by a command.
function payload(result) {
  return JSON.parse(JSON.parse(result.stdout).payload);
}

// A tree as lines of text: folders in brackets, bookmarks as name <url>,
// children indented.
function outline(nodes, depth = 0) {
  let out = "";
  for (const node of nodes) {
    out += "  ".repeat(depth) + (node.url === undefined ? `[${node.name}]` : `${node.name} <${node.url}>`) + "\n";
    if (node.children) out += outline(node.children, depth + 1);
  }
  return out;
}

// Chromium's tree as the import is to bring it in: each root with something
// in it a top-level folder, a URL given twice in one folder once.
function expectedFromBrowser(roots) {
  const convert = (node) => {
    if (node.url !== undefined) return { name: node.title, url: node.url };
    const seen = new Set();
    const children = [];
    for (const child of node.children ?? []) {
      if (child.url !== undefined) {
        if (seen.has(child.url)) continue;
        seen.add(child.url);
      }
      children.push(convert(child));
    }
    return { name: node.title, children };
  };
  return roots.filter((root) => (root.children ?? []).length > 0).map(convert);
}

async function main() {
  fs.mkdirSync(extensionDir, { recursive: true });
  fs.writeFileSync(
    path.join(extensionDir, "manifest.json"),
    JSON.stringify({
      manifest_version: 3,
      name: "bookmark tree builder",
      version: "1.0",
      permissions: ["bookmarks"],
      background: { service_worker: "worker.js" },
    }),
  );
  fs.writeFileSync(path.join(extensionDir, "worker.js"), "self.ready = true;\n");

  let worker;
  ({ context, worker } = await launch(chromium, { userDataDir, env, extensionDir }));

  const tree = await deadline(
    worker.evaluate(async () => {
      const add = (parentId, title, url) => chrome.bookmarks.create(url ? { parentId, title, url } : { parentId, title });
      const [barRoot, otherRoot] = (await chrome.bookmarks.getTree())[0].children;
      const reading = await add(barRoot.id, "Reading ☕ — «Lectures»");
      await add(reading.id, "Élan vital & <co>", "https://example.com/élan?q=1&r=2");
      const nested = await add(reading.id, "日本語のフォルダ");
      const deeper = await add(nested.id, "Ünïcödé 🐦");
      await add(deeper.id, "Deep", "https://deep.example/");
      await add(nested.id, "Twice", "https://twice.example/");
      await add(nested.id, "Twice again", "https://twice.example/");
      await add(reading.id, "Empty");
      await add(barRoot.id, "Top of the bar", "https://bar.example/");
      await add(otherRoot.id, "Elsewhere, twice", "https://twice.example/");
      await add(otherRoot.id, "", "https://untitled.example/");
      return (await chrome.bookmarks.getTree())[0].children;
    }),
    20000,
    "building the tree",
  );
  const expected = expectedFromBrowser(tree);

  // Chromium writes its Bookmarks file a moment after a change, and at the
  // latest when it closes.
  await closeBrowser();
  const bookmarksFile = path.join(userDataDir, "Default", "Bookmarks");
  check("Chromium wrote its Bookmarks file", fs.existsSync(bookmarksFile));

  const db = path.join(home, "bookmarks.db");
  const first = run(["--db", db, "--formatter", "json", "import", "--from", "chromium", "--profile", path.join(userDataDir, "Default")]);
  check("import --from chromium exits 0", first.status === 0, first.stdout + first.stderr);
  const report = payload(first);
  equal("the first report", [report.file, report.format, report.folders, report.bookmarks, report.duplicates],
        [bookmarksFile, "Chromium bookmarks", 6, 6, 1]);
  equal("a link without a name is named by its URL", report.changed,
        [{ reason: "link without a name, named by its URL", count: 1 }]);

  const exported = run(["--db", db, "export", "--format", "json"]);
  check("export exits 0", exported.status === 0, exported.stderr);
  const stored = JSON.parse(exported.stdout).children;
  const untitled = expected.find((root) => root.name === "Other bookmarks").children.find((b) => b.name === "");
  untitled.name = untitled.url;
  equal("the tree arrives as the browser shows it", outline(stored), outline(expected));

  const again = run(["--db", db, "--formatter", "json", "import", "--from", "chromium", "--profile", path.join(userDataDir, "Default")]);
  const second = payload(again);
  equal("a second import adds nothing", [second.folders, second.bookmarks, second.tags, second.duplicates],
        [0, 0, 0, 7]);
  equal("and changes nothing", run(["--db", db, "export", "--format", "json"]).stdout, exported.stdout);

  for (const format of ["json", "html"]) {
    const file = path.join(home, `export.${format}`);
    const copy = path.join(home, `copy-${format}.db`);
    const out = run(["--db", db, "export", "--format", format, file]);
    check(`export --format ${format} to a file exits 0`, out.status === 0, out.stdout + out.stderr);
    const imported = run(["--db", copy, "import", file]);
    check(`its import into an empty database exits 0`, imported.status === 0, imported.stdout + imported.stderr);
    equal(`export, import, export (${format}) gives the same bytes`,
          run(["--db", copy, "export", "--format", format]).stdout, fs.readFileSync(file, "utf8"));
  }
}

let status = 0;
try {
  await main();
} catch (error) {
  console.log(`not ok - ${error && error.stack ? error.stack : error}`);
  tally.failed++;
} finally {
  await cleanUp(context, { home, userDataDir });
  clearTimeout(watchdog);
}
if (tally.failed > 0) status = 1;
console.log(`# ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(status);
