// How quick the popup is on a large collection, in the real headless
// Chromium against the real host: opening it, search results after the last
// key press, the folder listing, the folder index and the toolbar mark.
// It prints figures and checks nothing; it is not part of the test suite.
//
//   node popup_bench.mjs SORVANE EXTENSION_DIR [BOOKMARKS] [GEN_DATASET]
//
// EXTENSION_DIR is extension/ or an unzipped package of
// scripts/build-extension.sh, whose popup is one script.
//
// BOOKMARKS defaults to 100000; GEN_DATASET to the shared dataset generator
// (../shared/bench/gen_dataset.py beside the checkout). Keys are typed 120 ms
// apart, about a quick typist's pace, so the searches of earlier keys are
// still running when the last one is pressed, as they are for a person.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { cleanUp, launch, loadChromium, makeHome, median } from "./browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [sorvaneArg, extensionArg, countArg, generatorArg] = process.argv.slice(2);
if (!sorvaneArg || !extensionArg) {
  console.error("usage: node popup_bench.mjs SORVANE EXTENSION_DIR [BOOKMARKS] [GEN_DATASET]");
  process.exit(2);
}
const sorvane = path.resolve(sorvaneArg);
const extensionDir = path.resolve(extensionArg);
const count = Number(countArg ?? 100000);
const generator = path.resolve(generatorArg ?? path.join(here, "..", "..", "..", "shared", "bench", "gen_dataset.py"));
const kRounds = 7;
const kKeyGap = 120;
const kSettle = 300;

const chromium = await loadChromium();
const place = makeHome();
const { home, env } = place;
let context = null;

function report(what, values) {
  const shown = values.map((v) => v.toFixed(0)).join(" ");
  console.log(`${what.padEnd(52)} median ${median(values).toFixed(0).padStart(4)} ms   max ${Math.max(...values).toFixed(0).padStart(4)} ms   (${shown})`);
}

async function rounds(what, once) {
  const values = [];
  for (let i = 0; i < kRounds; i++) values.push(await once(i));
  report(what, values);
}

async function main() {
  execFileSync(sorvane, ["manifest", "install", "chromium"], { env });
  const db = path.join(home, ".sorvane", "bookmarks.db");
  fs.mkdirSync(path.dirname(db), { recursive: true });
  const made = Date.now();
  execFileSync("python3", [generator, String(count), db], { stdio: "inherit", timeout: 600000 });
  console.log(`# dataset of ${count} bookmarks in ${((Date.now() - made) / 1000).toFixed(1)} s`);
  // The host's first open may bring the schema up to date: not a popup cost.
  execFileSync(sorvane, ["list", "tags"], { env, stdio: "ignore" });
  const savedURL = execFileSync("sqlite3", [db, "SELECT url FROM bookmarks WHERE url IS NOT NULL LIMIT 1 OFFSET 4321"],
                                { encoding: "utf8" }).trim();

  // Pages for the tabs: one made up, one whose address is saved. Every web
  // request is answered here, so nothing leaves the machine; the popup's own
  // files are not intercepted, since each would make a round trip through
  // this script that no user's browser makes.
  let worker;
  ({ context, worker } = await launch(chromium, { ...place, extensionDir }));
  await context.route(/^https?:/, (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><title>A page</title>" }));
  const popupURL = new URL("popup.html", worker.url()).href;
  const tabOf = async (url) => {
    const page = await context.newPage();
    await page.goto(url);
    const id = await worker.evaluate(async (u) => (await chrome.tabs.query({})).find((t) => t.url === u)?.id, url);
    return { page, id };
  };
  const unsaved = await tabOf("https://not-saved.example/page");
  const saved = await tabOf(savedURL);

  const popup = await context.newPage();
  await popup.setViewportSize({ width: 420, height: 600 });
  // Opening seen from here, and from the popup's own start (its navigation)
  // to ready, without the driver's part.
  const inPage = [];
  const open = async (tabId) => {
    // A person opens the popup some time after the last one closed: the
    // host processes and the index refresh of the last one are over.
    await new Promise((resolve) => setTimeout(resolve, kSettle));
    const start = performance.now();
    await popup.goto(`${popupURL}?tab=${tabId}`);
    await popup.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    const took = performance.now() - start;
    inPage.push(await popup.evaluate(() => performance.getEntriesByName("ready")[0]?.startTime ?? NaN));
    return took;
  };
  const roundsInPage = async (what, once) => {
    inPage.length = 0;
    await rounds(what, once);
    report(`  the same, in the popup from its opening`, inPage);
  };
  await open(unsaved.id);
  // The folder index is read behind the scenes after each opening; let the
  // first one finish so that it is cached, as it is for a returning user.
  await popup.waitForFunction(async () => Boolean((await chrome.storage.local.get("folderIndex")).folderIndex),
                              null, { timeout: 60000 });

  await roundsInPage("popup open, page not saved (to ready)", () => open(unsaved.id));
  await roundsInPage("popup open, page saved (to 'already saved')", () => open(saved.id));

  // Home pages of busy sites: thousands of saved addresses contain them.
  for (const site of ["https://github.com/", "https://stackoverflow.com/", "https://youtube.com/", "https://docs.python.org/"]) {
    await worker.evaluate((url) => self.call("add-book", { url, name: url, tags: [] }), site);
    const tab = await tabOf(site);
    await roundsInPage(`popup open, ${site} saved (to 'already saved')`, async () => {
      const took = await open(tab.id);
      if ((await popup.getAttribute("body", "data-mode")) !== "saved") throw new Error(`${site} not shown as saved`);
      return took;
    });
    await tab.page.close();
  }
  await rounds("find-url of a busy site's home page, in the extension", () =>
    worker.evaluate(async () => {
      const start = performance.now();
      await self.call("find-url", { url: "https://github.com/" });
      return performance.now() - start;
    }));

  await open(unsaved.id);
  await popup.keyboard.press("Alt+2");
  for (const query of ["kestrel", "kestrel notes", "#birding kestrel", "python", "github.com", "zzqx", "py", "zq"]) {
    await rounds(`search "${query}", last key to results`, async () => {
      await popup.fill("#query", "");
      await popup.keyboard.type(query.slice(0, -1), { delay: kKeyGap });
      await popup.waitForTimeout(kKeyGap);
      const start = performance.now();
      await popup.keyboard.press(query.slice(-1));
      await popup.waitForSelector(`#results[data-query="${query}"]`, { state: "attached", timeout: 30000 });
      const took = performance.now() - start;
      await popup.evaluate(() => delete document.querySelector("#results").dataset.query);
      return took;
    });
  }

  await rounds("browse: top level, first page", async () => {
    await popup.evaluate(() => delete document.querySelector("#children").dataset.folder);
    const start = performance.now();
    await popup.keyboard.press("Alt+3");
    await popup.waitForSelector("#children[data-folder='']", { timeout: 30000 });
    const took = performance.now() - start;
    await popup.evaluate(() => location.reload());
    await popup.waitForSelector("body[data-ready=true]");
    return took;
  });

  await rounds("search results: scrolling to the next page", async () => {
    await popup.keyboard.press("Alt+2");
    await popup.fill("#query", "");
    await popup.fill("#query", "python");
    await popup.waitForSelector('#results[data-query="python"]', { state: "attached" });
    const before = await popup.locator("#results li").count();
    const start = performance.now();
    await popup.evaluate(() => {
      const list = document.querySelector("#results");
      list.scrollTop = list.scrollHeight;
    });
    await popup.waitForFunction((n) => document.querySelectorAll("#results li").length > n, before, { timeout: 30000 });
    const took = performance.now() - start;
    await popup.evaluate(() => delete document.querySelector("#results").dataset.query);
    return took;
  });

  await rounds("folder index, read whole (behind the scenes)", () =>
    popup.evaluate(async () => {
      const { readFolders } = await import("./lib/library.js");
      const start = performance.now();
      await readFolders();
      return performance.now() - start;
    }));

  await rounds("toolbar mark of a saved page", () =>
    worker.evaluate(async (id) => {
      const start = performance.now();
      await self.markTab(id, true);
      return performance.now() - start;
    }, saved.id));

  const folders = await popup.evaluate(async () => JSON.parse((await chrome.storage.local.get("folderIndex")).folderIndex.folders).length);
  console.log(`# ${folders} folders in the index`);
}

try {
  await main();
} finally {
  await cleanUp(context, place);
}
