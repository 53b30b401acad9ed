// End-to-end test of the browser host in a real, headless Chromium: the
// manifest as `sorvane manifest install chromium` writes it, the companion
// extension from extension/, and every request kind sent through
// chrome.runtime.sendNativeMessage; then the extension's popup, driven like a
// person would (popup_e2e.mjs). Everything happens below a temporary HOME,
// which is also the browser's profile and the host's data folder.
//
//   node host_e2e.mjs SORVANE EXTENSION_DIR ORIGIN
//
// Exits 0 when every check passed, 1 on a failure, 77 when Chromium or
// playwright-core is not installed (scripts/deps.sh --browser installs both).

import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { cleanUp as closeBrowser, deadline, killBrowserGroups, launch, loadChromium, makeHome, makeTally } from "./browser.mjs";
import { packageChecks } from "./packages.mjs";
import { popupChecks } from "./popup_e2e.mjs";
import { flowChecks } from "./popup_flow_e2e.mjs";

const [sorvane, extensionDir, origin] = process.argv.slice(2);

if (!sorvane || !extensionDir || !origin) {
  console.error("usage: node host_e2e.mjs SORVANE EXTENSION_DIR ORIGIN");
  process.exit(2);
}
const chromium = await loadChromium();

const started = Date.now();
const place = makeHome();
const { home, userDataDir, env } = place;

const tally = makeTally();
const { check, equal } = tally;
let context = null;

async function cleanUp() {
  await closeBrowser(context, place);
  context = null;
}

// A last resort for a hang anywhere: report, clean up, fail.
const watchdog = setTimeout(async () => {
  console.log("not ok - the whole test took longer than 900 s");
  killBrowserGroups(userDataDir);
  fs.rmSync(home, { recursive: true, force: true });
  process.exit(1);
}, 240000);

function run(args, options = {}) {
  const result = spawnSync(sorvane, args, { env, encoding: "utf8", timeout: 30000, ...options });
  if (result.error) throw result.error;
  return result;
}

// One request through the browser: the reply envelope with its payload
// decoded, or {failure: message} when the browser reports an error.
async function send(worker, kind, payload) {
  const request = { kind, payload: typeof payload === "string" ? payload : JSON.stringify(payload) };
  const reply = await deadline(
    worker.evaluate(async (r) => {
      try {
        return { reply: await self.send(r) };
      } catch (error) {
        return { failure: String(error && error.message ? error.message : error) };
      }
    }, request),
    20000,
    `${kind} request`,
  );
  if (reply.failure !== undefined) return { failure: reply.failure };
  return { kind: reply.reply.kind, payload: JSON.parse(reply.reply.payload) };
}

// A database of `count` bookmarks at the top level, made by the host (so it
// has the host's schema) and then filled in one statement.
function makeBigDatabase(file, count) {
  const sql = `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO bookmarks (id, parent_id, is_folder, name, url, description, "order")
    SELECT printf('bm-%06d', i), NULL, 0, printf('Bookmark number %06d about kestrels and gardens', i),
           printf('https://example.com/articles/%06d/a-reasonably-long-path-for-a-bookmark', i),
           'A description long enough to look like one somebody wrote.', printf('%06d', i)
    FROM n;`;
  execFileSync("sqlite3", [file, sql], { timeout: 60000 });
}

async function main() {
  // The manifest, installed the way a user installs it.
  const install = run(["manifest", "install", "chromium"]);
  check("manifest install chromium exits 0", install.status === 0, install.stdout + install.stderr);
  const manifestPath = path.join(userDataDir, "NativeMessagingHosts", "sorvane.json");
  const manifest = JSON.parse(fs.readFileSync(manifestPath, "utf8"));
  equal("manifest names the host beside the executable", manifest.path, path.join(path.dirname(sorvane), "sorvane"));
  check("manifest allows the companion's origin", manifest.allowed_origins.includes(origin));

  packageChecks({ run, check, equal, home });

  const launchStart = Date.now();
  let worker;
  ({ context, worker } = await launch(chromium, { userDataDir, env, extensionDir }));
  check("the companion's service worker runs with the built-in origin", worker.url().startsWith(origin), worker.url());
  console.log(`# browser up in ${Date.now() - launchStart} ms`);

  const exchangeStart = Date.now();
  let exchanges = 0;
  const call = async (kind, payload) => {
    exchanges++;
    return send(worker, kind, payload);
  };

  const folder = await call("add-folder", { name: "Reading & <later>" });
  equal("add-folder answers with the folder", [folder.kind, folder.payload.book?.name, folder.payload.book?.isFolder],
        ["book", "Reading & <later>", true]);
  const folderId = folder.payload.book.id;

  const added = await call("add-book", {
    url: "https://example.com/é?a=1&b=2",
    name: "Café",
    description: "first",
    parentId: folderId,
    tags: ["alpha", "beta"],
  });
  const book = added.payload.book ?? {};
  equal("add-book answers with the bookmark",
        [added.kind, book.url, book.name, book.description, book.parentId, book.parentName, book.isFolder],
        ["book", "https://example.com/é?a=1&b=2", "Café", "first", folderId, "Reading & <later>", false]);
  equal("add-book stores the tags", [...(book.tags ?? [])].sort(), ["alpha", "beta"]);

  const tagged = await call("add-tags", { id: book.id, tags: ["gamma"] });
  equal("add-tags answers with all tags", [tagged.kind, [...(tagged.payload.book?.tags ?? [])].sort()],
        ["book", ["alpha", "beta", "gamma"]]);

  const untagged = await call("remove-tags", { id: book.id, tags: ["alpha"] });
  equal("remove-tags answers with the rest", [untagged.kind, [...(untagged.payload.book?.tags ?? [])].sort()],
        ["book", ["beta", "gamma"]]);

  const tags = await call("list-tags", {});
  equal("list-tags lists the tags", [tags.kind, tags.payload.tags], ["tags", ["beta", "gamma"]]);

  const updated = await call("update-book", { id: book.id, name: "Renamed", removeParentID: true, description: null });
  equal("update-book renames and moves to the top",
        [updated.kind, updated.payload.book?.name, updated.payload.book?.parentId, updated.payload.book?.description],
        ["book", "Renamed", null, "first"]);

  const found = await call("find-url", { url: "HTTPS://EXAMPLE.COM/é?a=1&b=2" });
  equal("find-url answers the bookmarks at the address, scheme and host in any case",
        [found.kind, (found.payload.books ?? []).map((b) => b.id)], ["books", [book.id]]);
  const notFound = await call("find-url", { url: "https://example.com/" });
  equal("find-url finds no look-alike", [notFound.kind, notFound.payload.books], ["books", []]);

  const folderUpdated = await call("update-folder", { id: folderId, name: "Archive" });
  equal("update-folder renames", [folderUpdated.kind, folderUpdated.payload.book?.name], ["book", "Archive"]);

  const listed = await call("list-books", { includeBookmarks: true, includeFolders: true, withoutParentID: true });
  equal("list-books lists the top level in manual order",
        [listed.kind, (listed.payload.books ?? []).map((b) => b.name)], ["books", ["Archive", "Renamed"]]);

  const doomed = await call("add-book", { url: "https://doomed.example" });
  const removed = await call("remove-book", { id: doomed.payload.book?.id });
  equal("remove-book answers void", [removed.kind, removed.payload], ["void", {}]);

  const doomedFolder = await call("add-folder", { name: "Empty" });
  const removedFolder = await call("remove-folder", { id: doomedFolder.payload.book?.id });
  equal("remove-folder answers void", [removedFolder.kind, removedFolder.payload], ["void", {}]);

  const error = await call("add-book", { url: "" });
  equal("a failing request is answered with an error reply", [error.kind, error.payload.error],
        ["error", "error while querying with a transaction: URL validation failed while adding bookmark: URL too short"]);

  // The host writes its unframed "Unexpected error: ..." and exits with 1,
  // which the browser reports as a communication failure.
  const unknown = await call("ping", {});
  equal("an unknown kind ends the host without a reply", unknown.failure,
        "Error when communicating with the native messaging host.");

  console.log(`# ${exchanges} exchanges in ${Date.now() - exchangeStart} ms`);

  // What the host left in the database, read back by the command line.
  const all = run(["--formatter", "json", "list", "all"]);
  check("list all exits 0", all.status === 0, all.stdout + all.stderr);
  const envelope = JSON.parse(all.stdout);
  const stored = JSON.parse(envelope.payload).books.map((b) => [b.name, b.parentId, [...b.tags].sort()]);
  equal("the database holds what the browser asked for", stored,
        [["Archive", null, []], ["Renamed", null, ["beta", "gamma"]]]);

  // A listing too large for the browser, and the same listing page by page.
  const bigDb = path.join(home, "big.db");
  const created = await call("list-books", { db: bigDb, includeBookmarks: true });
  equal("a new database named in \"db\" starts empty", [created.kind, created.payload.books], ["books", []]);
  makeBigDatabase(bigDb, 10000);
  const tooLarge = await call("list-books", { db: bigDb, includeBookmarks: true });
  check("10,000 bookmarks without a limit give the too-large error",
        tooLarge.kind === "error" && /^reply too large: \d+ bytes, browsers accept at most 1048576; ask for fewer with "first" and page on with "after"$/.test(tooLarge.payload.error),
        JSON.stringify(tooLarge).slice(0, 300));
  console.log(`# ${tooLarge.payload.error}`);
  const firstPage = await call("list-books", { db: bigDb, includeBookmarks: true, first: 500 });
  const ids = (firstPage.payload.books ?? []).map((b) => b.id);
  equal("the first 500 arrive whole", [firstPage.kind, ids.length, ids[0], ids[499]],
        ["books", 500, "bm-000001", "bm-000500"]);
  const secondPage = await call("list-books", { db: bigDb, includeBookmarks: true, first: 500, after: ids[499] });
  const next = (secondPage.payload.books ?? []).map((b) => b.id);
  equal("\"after\" gives the next 500", [secondPage.kind, next.length, next[0], next[499]],
        ["books", 500, "bm-000501", "bm-001000"]);

  // Beside the build's other outputs (the executable is <build>/src/app/sorvane),
  // unless SORVANE_SCREENSHOTS names a folder.
  const shots = process.env.SORVANE_SCREENSHOTS || path.resolve(path.dirname(sorvane), "..", "..", "popup-screenshots");
  await popupChecks({ context, worker, origin, call, check, equal, manifestPath, shots, home });
  await flowChecks({ context, worker, origin, call, check, equal, shots, run, home });
}

let status = 0;
try {
  await main();
} catch (error) {
  console.log(`not ok - ${error && error.stack ? error.stack : error}`);
  tally.failed++;
} finally {
  await cleanUp();
  clearTimeout(watchdog);
}
if (tally.failed > 0) status = 1;
console.log(`# ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(status);
