#!/usr/bin/env bash
# Builds the companion extension's two packages from extension/ into
# build/extension/:
#   sorvane-chromium-<version>.zip  Manifest V3 with the fixed "key", so the
#                                   extension keeps the ID the host allows
#   sorvane-firefox-<version>.zip   the same files; the manifest without "key",
#                                   with background scripts and the add-on ID
# In both, the popup's modules are one script (popup.js): a browser fetches
# and starts one file much sooner than fifteen.
#
#   scripts/build-extension.sh [--firefox-id ID] [--out DIR]
#
# The Firefox add-on ID must equal the SORVANE_FIREFOX_ADDON_ID the host was
# built with (CMake cache; default sorvane@sorvane.app): --firefox-id, else
# the environment variable SORVANE_FIREFOX_ADDON_ID, else the default.
# Needs python3 only: no bundler, no packages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

firefox_id="${SORVANE_FIREFOX_ADDON_ID:-sorvane@sorvane.app}"
out="$root/build/extension"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --firefox-id) firefox_id="${2:?--firefox-id needs a value}"; shift 2 ;;
    --out) out="${2:?--out needs a folder}"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-extension.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

python3 - "$root/extension" "$out" "$firefox_id" <<'PY'
import json
import os
import re
import sys
import zipfile

source, out, firefox_id = sys.argv[1:4]
if not firefox_id or any(c in firefox_id for c in '"\\') or len(firefox_id) > 80:
    sys.exit(f"build-extension.sh: not a usable add-on ID: {firefox_id!r}")

# What the packages hold: the extension's own files, not its tools. The
# popup's modules are joined into popup.js, in place of popup/.
SHIPPED = ("background.js", "popup.html", "popup.css", "popup.js")
files = list(SHIPPED)
for folder, ext in (("lib", ".js"), ("icons", ".png")):
    files += sorted(f"{folder}/{name}" for name in os.listdir(os.path.join(source, folder)) if name.endswith(ext))

# The modules of the popup as one: each after the modules it imports, in
# the order a browser runs them, with its imports and the word "export"
# taken out. The popup's files share one scope then, so a name declared
# twice fails the package's check (tests/browser/packages.mjs parses it).
IMPORT = re.compile(r'^import\s*(?:\{([^}]*)\}\s*from\s*)?"(\.[^"]+)";[ \t]*\n', re.M)
EXPORT = re.compile(r'^export\s+(?=(?:async\s+)?function\b|const\b|let\b|class\b)', re.M)


def joined(entry):
    order, bodies, running = [], {}, set()

    def visit(name):
        if name in bodies or name in running:
            return
        running.add(name)
        with open(os.path.join(source, name), encoding="utf-8") as f:
            text = f.read()
        renamed = ""
        for m in IMPORT.finditer(text):
            visit(os.path.normpath(os.path.join(os.path.dirname(name), m.group(2))).replace(os.sep, "/"))
            for imported in (m.group(1) or "").split(","):
                words = imported.split()
                if len(words) == 3 and words[1] == "as":
                    renamed += f"const {words[2]} = {words[0]};\n"
        body = EXPORT.sub("", IMPORT.sub("", text))
        left = re.search(r"^\s*(import|export)\b.*", body, re.M)
        if left:
            sys.exit(f"build-extension.sh: {name}: cannot join this line: {left.group(0).strip()}")
        running.discard(name)
        bodies[name] = renamed + body
        order.append(name)

    visit(entry)
    return "".join(f"// {name}\n{bodies[name]}\n" for name in order).encode()


def popup_page():
    with open(os.path.join(source, "popup.html"), encoding="utf-8") as f:
        page = f.read()
    page = re.sub(r'^\s*<link rel="modulepreload"[^>]*>\n', "", page, flags=re.M)
    page = re.sub(r'^\s*<script type="module" async src="popup/opening.js"></script>\n', "", page, flags=re.M)
    return page.encode()


built = {"popup.js": joined("popup.js"), "popup.html": popup_page()}

with open(os.path.join(source, "manifest.json"), encoding="utf-8") as f:
    chromium = json.load(f)

# Firefox runs the background as module scripts of an event page, has no
# use for the key, and takes its ID from browser_specific_settings.
firefox = {k: v for k, v in chromium.items() if k not in ("key", "minimum_chrome_version")}
firefox["background"] = {"scripts": [chromium["background"]["service_worker"]], "type": "module"}
# The add-on collects nothing: it talks to the host on this machine only.
firefox["browser_specific_settings"] = {
    "gecko": {"id": firefox_id, "strict_min_version": "128.0", "data_collection_permissions": {"required": ["none"]}}
}

# Fixed dates and modes: the same sources give the same bytes.
STAMP = (2024, 1, 1, 0, 0, 0)


def entry(name):
    info = zipfile.ZipInfo(name, STAMP)
    info.external_attr = 0o644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


os.makedirs(out, exist_ok=True)
for family, manifest in (("chromium", chromium), ("firefox", firefox)):
    path = os.path.join(out, f"sorvane-{family}-{chromium['version']}.zip")
    with zipfile.ZipFile(path + ".part", "w") as z:
        z.writestr(entry("manifest.json"), json.dumps(manifest, indent=2, ensure_ascii=False) + "\n")
        for name in files:
            if name in built:
                z.writestr(entry(name), built[name])
                continue
            with open(os.path.join(source, name), "rb") as f:
                z.writestr(entry(name), f.read())
    os.replace(path + ".part", path)
    print(path)
PY
