// Checks of the two extension packages that scripts/build-extension.sh
// makes: built for the add-on ID the host's own Firefox manifest allows,
// then opened and compared with the source tree.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");

// {name: text} of the files in the zip at `file` (python3's zipfile: the
// same tool that wrote it, and Node has no zip reader of its own).
function readZip(file) {
  const script = "import json,sys,zipfile\n" +
    "z=zipfile.ZipFile(sys.argv[1])\n" +
    "print(json.dumps({n: z.read(n).decode('utf-8', 'replace') for n in z.namelist()}))";
  return JSON.parse(execFileSync("python3", ["-c", script, file], { encoding: "utf8", maxBuffer: 16 << 20 }));
}

// The files a manifest names: the background, the popup and the icons.
function named(manifest) {
  const background = manifest.background.service_worker ? [manifest.background.service_worker] : manifest.background.scripts;
  return [...background, manifest.action.default_popup, ...Object.values(manifest.icons)].sort();
}

export function packageChecks({ run, check, equal, home }) {
  const install = run(["manifest", "install", "firefox"]);
  check("manifest install firefox exits 0", install.status === 0, install.stdout + install.stderr);
  const hostManifest = JSON.parse(fs.readFileSync(path.join(home, ".mozilla", "native-messaging-hosts", "sorvane.json"), "utf8"));
  const addonId = hostManifest.allowed_extensions[0];

  const out = path.join(home, "packages");
  execFileSync(path.join(root, "scripts", "build-extension.sh"), ["--firefox-id", addonId, "--out", out], { stdio: "ignore" });
  const source = JSON.parse(fs.readFileSync(path.join(root, "extension", "manifest.json"), "utf8"));
  const chromium = readZip(path.join(out, `sorvane-chromium-${source.version}.zip`));
  const firefox = readZip(path.join(out, `sorvane-firefox-${source.version}.zip`));
  const chromiumManifest = JSON.parse(chromium["manifest.json"]);
  const firefoxManifest = JSON.parse(firefox["manifest.json"]);

  equal("the Chromium package is the source manifest, key included", chromiumManifest, source);
  equal("the Firefox package carries the add-on ID the host allows, and no key",
        [firefoxManifest.browser_specific_settings?.gecko?.id, "key" in firefoxManifest, firefoxManifest.background],
        [addonId, false, { scripts: ["background.js"], type: "module" }]);
  equal("the Firefox package says that nothing is collected",
        firefoxManifest.browser_specific_settings?.gecko?.data_collection_permissions, { required: ["none"] });
  equal("both packages hold the same files", Object.keys(firefox).sort(), Object.keys(chromium).sort());
  const missing = [...named(chromiumManifest), ...named(firefoxManifest)].filter((name) => !(name in chromium));
  equal("every file a manifest names is in the packages", missing, []);
  // Every module the scripts import, so that a new file cannot be left out.
  const imports = Object.entries(chromium)
    .filter(([name]) => name.endsWith(".js"))
    .flatMap(([name, text]) => [...text.matchAll(/(?:from|import) "(\.[^"]+)"/g)].map((m) => path.posix.join(path.posix.dirname(name), m[1])))
    .filter((name) => !(name in chromium));
  equal("every module the scripts import is in the packages", imports, []);

  // The popup's modules joined into one: a module that parses, with every
  // module of the source in it once, and a page that loads only it.
  const joined = path.join(out, "popup.mjs");
  fs.writeFileSync(joined, chromium["popup.js"]);
  const parsed = (() => {
    try {
      execFileSync(process.execPath, ["--check", joined], { stdio: "pipe" });
      return "";
    } catch (error) {
      return String(error.stderr);
    }
  })();
  equal("the popup's joined modules parse as one module", parsed, "");
  const parts = [...chromium["popup.js"].matchAll(/^\/\/ ((?:lib|popup)\/[a-z]+\.js|popup\.js)$/gm)].map((m) => m[1]).sort();
  const modules = ["popup.js", ...["lib", "popup"].flatMap((folder) =>
    fs.readdirSync(path.join(root, "extension", folder)).filter((name) => name.endsWith(".js")).map((name) => `${folder}/${name}`))]
    .sort();
  equal("the joined popup holds each of its modules once", parts, modules);
  equal("the packaged popup page loads one module",
        [...chromium["popup.html"].matchAll(/<(?:script[^>]*src|link rel="modulepreload" href)="([^"]+)"/g)].map((m) => m[1]),
        ["popup.js"]);
}
