// What the real-browser scripts share: finding Chromium and playwright-core
// (or skipping with 77), a temporary HOME that is also the browser's
// profile, starting Chromium with the companion extension, and ending every
// process of that browser.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const SKIP = 77;

// Named checks, printed one a line as they run, and their tally.
export function makeTally() {
  const tally = { passed: 0, failed: 0 };
  tally.check = (name, ok, detail = "") => {
    if (ok) {
      tally.passed++;
      console.log(`ok - ${name}`);
    } else {
      tally.failed++;
      console.log(`not ok - ${name}${detail ? `: ${detail}` : ""}`);
    }
  };
  tally.equal = (name, actual, expected) => {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    tally.check(name, a === e, `got ${a}, want ${e}`);
  };
  return tally;
}

const here = path.dirname(fileURLToPath(import.meta.url));
const chromiumPath = process.env.SORVANE_CHROMIUM || "/usr/bin/chromium";

// playwright-core's chromium, or the process ends with SKIP when Chromium or
// playwright-core is not installed.
export async function loadChromium() {
  const entry = path.join(here, "node_modules", "playwright-core", "index.mjs");
  if (!fs.existsSync(chromiumPath)) {
    console.log(`skipped: no Chromium at ${chromiumPath} (scripts/deps.sh --browser installs it)`);
    process.exit(SKIP);
  }
  if (!fs.existsSync(entry)) {
    console.log("skipped: playwright-core is not installed (scripts/deps.sh --browser installs it)");
    process.exit(SKIP);
  }
  return (await import(pathToFileURL(entry).href)).chromium;
}

// The middle of `values` (the upper one of an even count).
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A fresh HOME below the system's temporary folder, the browser's profile in
// it where Chromium looks for user-level host manifests, and the environment
// that points both the browser and the host there.
export function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "sorvane-browser-"));
  const userDataDir = path.join(home, ".config", "chromium");
  const env = { ...process.env, HOME: home };
  delete env.SNAP_USER_COMMON;
  delete env.SNAP_REAL_HOME;
  delete env.XDG_CONFIG_HOME;
  return { home, userDataDir, env };
}

// Rejects after `ms`: the browser itself never gives up on a silent host.
export function deadline(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Headless Chromium with the extension of `extensionDir` loaded:
// {context, worker}, the worker being the extension's background.
export async function launch(chromium, { userDataDir, env, extensionDir }) {
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    timeout: 60000,
    env,
    args: [
      `--disable-extensions-except=${extensionDir}`,
      `--load-extension=${extensionDir}`,
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  let [worker] = context.serviceWorkers();
  if (!worker) worker = await context.waitForEvent("serviceworker", { timeout: 30000 });
  return { context, worker };
}

// Ends every process of the browser: each process group one of whose members
// runs with the unique profile folder `userDataDir`.
export function killBrowserGroups(userDataDir) {
  const groups = new Set();
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes(userDataDir)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const pgid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
      if (pgid > 1 && pgid !== process.pid) groups.add(pgid);
    } catch {
      // The process ended while we looked.
    }
  }
  for (const pgid of groups) {
    try {
      process.kill(-pgid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
}

// Closes the browser (within 10 s), ends what is left of it and removes HOME.
export async function cleanUp(context, { home, userDataDir }) {
  if (context) await deadline(context.close(), 10000, "closing the browser").catch(() => {});
  killBrowserGroups(userDataDir);
  fs.rmSync(home, { recursive: true, force: true });
}
