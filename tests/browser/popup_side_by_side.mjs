// The popup's opening, for two or more copies of the extension side by side
// in one run: one headless Chromium per copy on the same collection and host,
// their popups opened in turn on the same pages. On a shared machine the
// noise between two runs is larger than what a change to the popup moves;
// turn by turn, each copy meets the same noise. It prints figures and checks
// nothing; it is not part of the test suite.
//
//   node popup_side_by_side.mjs SORVANE EXTENSION_DIR,EXTENSION_DIR... [ROUNDS] [BOOKMARKS] [GEN_DATASET]
//
// Each EXTENSION_DIR is extension/ (of any checkout) or an unzipped package
// of scripts/build-extension.sh. Each round opens every copy's popup once, on
// a page not saved, then on the busy sites' home pages (saved), each after
// a pause as a person leaves between two openings. Figures are the popup's
// own, from its opening to its first answer for the page ("already saved" on
// a saved page: the answer the toolbar icon shows, or the host's when the
// icon has none) and to ready (the host's answer in, the folder index read).

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { cleanUp, launch, loadChromium, makeHome, median } from "./browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [sorvaneArg, dirsArg, roundsArg, countArg, generatorArg] = process.argv.slice(2);
if (!sorvaneArg || !dirsArg) {
  console.error("usage: node popup_side_by_side.mjs SORVANE EXTENSION_DIR,EXTENSION_DIR... [ROUNDS] [BOOKMARKS] [GEN_DATASET]");
  process.exit(2);
}
const sorvane = path.resolve(sorvaneArg);
const dirs = dirsArg.split(",").map((dir) => path.resolve(dir));
const rounds = Number(roundsArg ?? 7);
const count = Number(countArg ?? 100000);
const generator = path.resolve(generatorArg ?? path.join(here, "..", "..", "..", "shared", "bench", "gen_dataset.py"));
const kSettle = 300;
const kSites = ["https://not-saved.example/page", "https://github.com/", "https://stackoverflow.com/",
  "https://youtube.com/", "https://docs.python.org/"];

const chromium = await loadChromium();
const place = makeHome();
const { home, env } = place;
const copies = [];

async function main() {
  execFileSync(sorvane, ["manifest", "install", "chromium"], { env });
  const db = path.join(home, ".sorvane", "bookmarks.db");
  fs.mkdirSync(path.dirname(db), { recursive: true });
  execFileSync("python3", [generator, String(count), db], { stdio: "ignore", timeout: 600000 });
  for (const site of kSites.slice(1)) execFileSync(sorvane, ["add", "book", site, "--name", site], { env, stdio: "ignore" });

  for (const [n, extensionDir] of dirs.entries()) {
    // Chromium looks for the host's manifest in its own profile folder.
    const userDataDir = `${place.userDataDir}-${n}`;
    fs.cpSync(path.join(place.userDataDir, "NativeMessagingHosts"), path.join(userDataDir, "NativeMessagingHosts"),
              { recursive: true });
    const { context, worker } = await launch(chromium, { ...place, userDataDir, extensionDir });
    await context.route(/^https?:/, (route) =>
      route.fulfill({ contentType: "text/html", body: "<!doctype html><title>A page</title>" }));
    const tabs = [];
    for (const site of kSites) {
      await (await context.newPage()).goto(site);
      tabs.push(await worker.evaluate(async (u) => (await chrome.tabs.query({})).find((t) => t.url === u)?.id, site));
    }
    const popup = await context.newPage();
    await popup.setViewportSize({ width: 420, height: 600 });
    copies.push({ context, popup, url: new URL("popup.html", worker.url()).href, tabs, shown: kSites.map(() => []),
                  ready: kSites.map(() => []) });
  }
  const open = async (copy, site) => {
    await new Promise((resolve) => setTimeout(resolve, kSettle));
    await copy.popup.goto(`${copy.url}?tab=${copy.tabs[site]}`);
    await copy.popup.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    if (site > 0 && (await copy.popup.getAttribute("body", "data-mode")) !== "saved") {
      const mode = await copy.popup.getAttribute("body", "data-mode");
      throw new Error(`${kSites[site]} not shown as saved in ${dirs[copies.indexOf(copy)]} (${mode})`);
    }
    return copy.popup.evaluate(() => ["shown", "ready"].map((name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN));
  };
  // The first opening reads the folder index behind the scenes; later ones
  // find it kept, as a returning user does.
  for (const copy of copies) {
    await open(copy, 0);
    await copy.popup.waitForFunction(async () => Boolean((await chrome.storage.local.get("folderIndex")).folderIndex),
                                     null, { timeout: 60000 });
  }
  for (let round = 0; round < rounds; round++) {
    for (const [site] of kSites.entries()) {
      for (const copy of copies) {
        const [shown, ready] = await open(copy, site);
        copy.shown[site].push(shown);
        copy.ready[site].push(ready);
      }
    }
  }
  for (const [n, copy] of copies.entries()) {
    console.log(`# ${dirs[n]}`);
    for (const what of ["shown", "ready"]) {
      console.log(`  to ${what}:`);
      for (const [site, values] of copy[what].entries()) {
        const each = values.map((v) => v.toFixed(0)).join(" ");
        console.log(`    ${kSites[site].padEnd(32)} median ${median(values).toFixed(0).padStart(4)} ms   max ${Math.max(...values).toFixed(0).padStart(4)} ms   (${each})`);
      }
      console.log(`    ${"every opening".padEnd(32)} median ${median(copy[what].flat()).toFixed(0).padStart(4)} ms`);
    }
  }
}

try {
  await main();
} finally {
  for (const copy of copies) await copy.context.close().catch(() => {});
  await cleanUp(null, place);
}
