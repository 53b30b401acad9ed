// The companion extension in a real, headless Firefox ESR, driven through
// WebDriver BiDi by puppeteer-core: the host registered for Firefox as
// `sorvane manifest install firefox` does it, the Firefox package built with
// the add-on ID that host allows, and the popup opened as a page of the
// add-on (its internal UUID fixed by a preference), driven from the
// keyboard: saving with a tag, the exact "already saved" and the toolbar
// icon, the Tab order, a search, and the words for a host that is
// installed for another add-on ID (a second copy of the add-on under
// another ID). Screenshots go to the folder of the Chromium test.
//
//   node firefox_e2e.mjs SORVANE
//
// Exits 0 when every check passed, 1 on a failure, 77 when Firefox ESR or
// puppeteer-core is not installed (scripts/deps.sh --browser installs both).

import { execFileSync, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { SKIP, deadline, makeHome, makeTally } from "./browser.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");
const firefoxPath = process.env.SORVANE_FIREFOX || "/usr/bin/firefox-esr";
const [sorvaneArg] = process.argv.slice(2);
if (!sorvaneArg) {
  console.error("usage: node firefox_e2e.mjs SORVANE");
  process.exit(2);
}
const sorvane = path.resolve(sorvaneArg);
const entry = path.join(here, "node_modules", "puppeteer-core", "lib", "esm", "puppeteer", "puppeteer-core.js");
if (!fs.existsSync(firefoxPath)) {
  console.log(`skipped: no Firefox at ${firefoxPath} (scripts/deps.sh --browser installs it)`);
  process.exit(SKIP);
}
if (!fs.existsSync(entry)) {
  console.log("skipped: puppeteer-core is not installed (scripts/deps.sh --browser installs it)");
  process.exit(SKIP);
}
const puppeteer = (await import(pathToFileURL(entry).href)).default;

const started = Date.now();
const place = makeHome();
const { home, env } = place;
const tally = makeTally();
const { check, equal } = tally;
const shots = process.env.SORVANE_SCREENSHOTS || path.resolve(path.dirname(sorvane), "..", "..", "popup-screenshots");
let browser = null;
let server = null;

const watchdog = setTimeout(() => {
  console.log("not ok - the whole test took longer than 400 s");
  browser?.process()?.kill("SIGKILL");
  fs.rmSync(home, { recursive: true, force: true });
  process.exit(1);
}, 400000);

function run(args) {
  const result = spawnSync(sorvane, args, { env, encoding: "utf8", timeout: 30000 });
  if (result.error) throw result.error;
  return result;
}

// The Firefox package built for `addonId`, unpacked into a folder.
function firefoxPackage(addonId, name) {
  const out = path.join(home, "packages", name);
  execFileSync(path.join(root, "scripts", "build-extension.sh"), ["--firefox-id", addonId, "--out", out], { stdio: "ignore" });
  const zip = fs.readdirSync(out).find((f) => f.startsWith("sorvane-firefox-"));
  const dir = path.join(out, "unpacked");
  execFileSync("python3", ["-c", "import sys,zipfile;zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", path.join(out, zip), dir]);
  return dir;
}

async function startPages() {
  const titles = { "/kestrel": "Kestrel field notes", "/hawk": "Hawk watching" };
  const s = http.createServer((request, response) => {
    response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    response.end(`<!doctype html><title>${titles[request.url] ?? "Elsewhere"}</title><p>${request.url}`);
  });
  await new Promise((resolve) => s.listen(0, "127.0.0.1", resolve));
  return { server: s, base: `http://127.0.0.1:${s.address().port}` };
}

// Opens an add-on page in `page`. Firefox loads it, but WebDriver BiDi never
// reports the navigation to a moz-extension: address as done; so the
// navigation is started and the page's own address is watched instead.
async function openAddonPage(page, url) {
  page.goto(url, { timeout: 60000 }).catch(() => {});
  const until = Date.now() + 30000;
  while (Date.now() < until) {
    const at = await page.evaluate(() => location.href).catch(() => "");
    if (at === url) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${url} did not open`);
}

async function main() {
  const install = run(["manifest", "install", "firefox"]);
  check("manifest install firefox exits 0", install.status === 0, install.stdout + install.stderr);
  const hostManifest = JSON.parse(fs.readFileSync(path.join(home, ".mozilla", "native-messaging-hosts", "sorvane.json"), "utf8"));
  const addonId = hostManifest.allowed_extensions[0];
  const otherId = "another-copy@sorvane.test";
  const uuid = crypto.randomUUID();
  const otherUuid = crypto.randomUUID();
  const ours = firefoxPackage(addonId, "ours");
  const other = firefoxPackage(otherId, "other");

  const pages = await startPages();
  server = pages.server;
  const { base } = pages;

  const launchStart = Date.now();
  browser = await deadline(puppeteer.launch({
    browser: "firefox",
    executablePath: firefoxPath,
    headless: true,
    env: { ...env, MOZ_REMOTE_ALLOW_SYSTEM_ACCESS: "1" },
    userDataDir: path.join(home, "firefox-profile"),
    extraPrefsFirefox: {
      "xpinstall.signatures.required": false,
      "extensions.webextensions.uuids": JSON.stringify({ [addonId]: uuid, [otherId]: otherUuid }),
      "ui.systemUsesDarkTheme": 0,
    },
  }), 60000, "starting Firefox");
  await deadline(browser.installExtension(ours), 30000, "installing the add-on");
  await deadline(browser.installExtension(other), 30000, "installing the second copy");
  console.log(`# Firefox up with both copies in ${Date.now() - launchStart} ms`);
  const origin = `moz-extension://${uuid}/`;

  // An add-on page with the background's handles: it runs the requests and
  // reads the tabs and the toolbar icon.
  const helper = await browser.newPage();
  await openAddonPage(helper, `${origin}popup.html?tab=-1`);
  await helper.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  const inAddon = (fn, arg) => deadline(helper.evaluate(fn, arg), 30000, "a request in the add-on");
  const call = (kind, payload) =>
    inAddon(async ([k, p]) => {
      try {
        const reply = await browser.runtime.sendNativeMessage("sorvane", { kind: k, payload: JSON.stringify(p) });
        return { kind: reply.kind, payload: JSON.parse(reply.payload) };
      } catch (error) {
        return { failure: String(error?.message ?? error) };
      }
    }, [kind, payload]);
  const tabIdOf = (url) => inAddon(async (u) => (await browser.tabs.query({})).find((t) => t.url === u)?.id, url);
  const iconOf = (tabId) =>
    inAddon(async (id) => (await browser.runtime.getBackgroundPage()).iconOf(id), tabId);

  const folder = await call("add-folder", { name: "Nature" });
  equal("the host answers Firefox", folder.kind, "book");
  await call("add-book", { url: "https://example.org/owls", name: "Owls", tags: ["birding"] });

  const openPopup = async (id, tabId, ready = true) => {
    const popup = await browser.newPage();
    await popup.setViewport({ width: 420, height: 600 });
    await openAddonPage(popup, `moz-extension://${id}/popup.html?tab=${tabId}`);
    if (ready) await popup.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    return popup;
  };
  const value = (page, selector) => page.$eval(selector, (n) => n.value);
  const attribute = (page, selector, name) => page.$eval(selector, (n, a) => n.getAttribute(a), name);
  const textOf = (page, selector) => page.$eval(selector, (n) => n.innerText);
  const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

  // --- A new page: Tab from field to field, a tag, Enter twice saves.
  const kestrel = await browser.newPage();
  await kestrel.goto(`${base}/kestrel`);
  const kestrelTab = await tabIdOf(`${base}/kestrel`);
  const popup = await openPopup(uuid, kestrelTab);
  equal("the popup fills the form from the tab", [await value(popup, "#name"), await value(popup, "#url")],
        ["Kestrel field notes", `${base}/kestrel`]);
  await popup.screenshot({ path: path.join(shots, "firefox-1-new.png") });
  const order = [];
  for (let i = 0; i < 5; i++) {
    await popup.keyboard.press("Tab");
    order.push(await focused(popup));
  }
  equal("Tab walks the fields", order, ["url", "folder", "tag-input", "description", "save"]);
  await popup.focus("#tag-input");
  await popup.keyboard.type("bir");
  await popup.waitForSelector("#tag-list li[aria-selected=true]", { timeout: 30000 });
  await popup.keyboard.press("Enter");
  await popup.keyboard.type("raptors");
  await popup.keyboard.press("Enter");
  await popup.keyboard.press("Enter");
  await popup.waitForSelector("body[data-mode=saved]", { timeout: 30000 });
  const found = await call("find-url", { url: `${base}/kestrel` });
  equal("the bookmark is stored with both tags", [...(found.payload.books?.[0]?.tags ?? [])].sort(), ["birding", "raptors"]);
  await popup.screenshot({ path: path.join(shots, "firefox-2-saved.png") });
  const until = Date.now() + 20000;
  while ((await iconOf(kestrelTab)) !== "saved" && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  equal("the toolbar shows the icon with the star", await iconOf(kestrelTab), "saved");
  await popup.close();

  const again = await openPopup(uuid, kestrelTab);
  equal("reopened, the page is already saved", [await attribute(again, "body", "data-mode"), await textOf(again, "#saved-heading")],
        ["saved", "Already saved"]);

  // --- Search, by a click on the view's tab.
  await again.click("#tab-search");
  await again.keyboard.type("kestrel");
  await again.waitForSelector("#results[data-query=kestrel] li", { timeout: 30000 });
  equal("a search finds the bookmark", await again.$$eval("#results li .name", (ns) => ns.map((n) => n.innerText)),
        ["Kestrel field notes"]);
  await again.screenshot({ path: path.join(shots, "firefox-3-search.png") });
  await again.close();

  // --- Removed elsewhere after the icon was marked: the icon's answer is
  // kept for the popup, whose own check then shows the page as new.
  const mark = await inAddon(async (id) => (await browser.storage.session.get(`mark:${id}`))[`mark:${id}`], kestrelTab);
  equal("the icon's answer is kept for the popup", [mark?.url, mark?.saved?.length], [`${base}/kestrel`, 1]);
  await call("remove-book", { id: found.payload.books[0].id });
  const removed = await openPopup(uuid, kestrelTab);
  equal("removed elsewhere, the page opens as new", [await attribute(removed, "body", "data-mode"), await focused(removed)],
        ["new", "name"]);
  const gone = Date.now() + 20000;
  while ((await iconOf(kestrelTab)) !== "plain" && Date.now() < gone) await new Promise((r) => setTimeout(r, 100));
  equal("and the toolbar icon catches up", await iconOf(kestrelTab), "plain");
  await removed.close();

  // --- The host installed for another add-on ID: said as such.
  const hawk = await browser.newPage();
  await hawk.goto(`${base}/hawk`);
  const hawkTab = await tabIdOf(`${base}/hawk`);
  const stranger = await openPopup(otherUuid, hawkTab, false);
  await stranger.waitForSelector("#banner:not([hidden])", { timeout: 30000 });
  const words = [await textOf(stranger, "#banner-title"), await textOf(stranger, "#banner-text"), await textOf(stranger, "#banner-command-text")];
  check("a copy of the add-on under another ID is told that the host may be for another add-on ID",
        words[0] === "Host not installed, or for another add-on ID" && words[1].includes(`(ID ${otherId})`) &&
        words[2] === "sorvane manifest install firefox", JSON.stringify(words));
  await stranger.screenshot({ path: path.join(shots, "firefox-4-other-id.png") });
  await stranger.close();
}

let status = 0;
try {
  fs.mkdirSync(shots, { recursive: true });
  await main();
} catch (error) {
  console.log(`not ok - ${error && error.stack ? error.stack : error}`);
  tally.failed++;
} finally {
  server?.close();
  if (browser) await deadline(browser.close(), 10000, "closing Firefox").catch(() => browser.process()?.kill("SIGKILL"));
  fs.rmSync(home, { recursive: true, force: true });
  clearTimeout(watchdog);
}
if (tally.failed > 0) status = 1;
console.log(`# ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(status);
