#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Quiet and quick when everything is present.
#   scripts/deps.sh           build and test packages
#   scripts/deps.sh --run     only what building and running sorvane needs
#   scripts/deps.sh --browser also Chromium, Firefox ESR, Node.js,
#                             playwright-core and puppeteer-core for the
#                             end-to-end tests of the browser host
#   scripts/deps.sh --windows also the cross compiler, Wine and what makes
#                             the Windows libraries from Debian's sources
#   scripts/deps.sh --fuzz    also clang's libFuzzer (scripts/fuzz.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# What building and running sorvane needs.
packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
  libutf8proc-dev uuid-dev libfmt-dev libgumbo-dev liblz4-dev libcurl4-openssl-dev
  libtermkey-dev
)
# What the tests, the benchmarks and the lint gate add.
if [[ "${1:-}" != "--run" ]]; then
  packages+=(
    libvterm-dev tmux mold
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format-19 clang-tidy-19
    python3 sqlite3
  )
fi
browser=false
for option in "$@"; do
  case $option in
    --browser)
      browser=true
      packages+=(chromium firefox-esr)
      # A Node.js from elsewhere brings its own npm, which Debian's npm package
      # would conflict with: add them only when the commands are missing.
      command -v node >/dev/null || packages+=(nodejs)
      command -v npm >/dev/null || packages+=(npm)
      ;;
    --fuzz)
      packages+=(clang-14 libclang-rt-14-dev)
      ;;
    --windows)
      # googletest: its sources under /usr/src, built with the cross compiler.
      packages+=(g++-mingw-w64-x86-64-posix wine wine64 tcl dpkg-dev googletest zip unzip file man-db)
      ;;
  esac
done

# playwright-core and puppeteer-core from the lock file, into
# tests/browser/node_modules; they drive /usr/bin/chromium and
# /usr/bin/firefox-esr and download no browser of their own.
install_playwright() {
  local dir="$root/tests/browser"
  if [[ ! -f "$dir/node_modules/playwright-core/package.json" || ! -f "$dir/node_modules/puppeteer-core/package.json" ||
        "$dir/package-lock.json" -nt "$dir/node_modules" ]]; then
    echo "installing: playwright-core, puppeteer-core" >&2
    # A failed install leaves the browser test to report itself skipped
    # rather than stopping every other test.
    if ! (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund \
            --loglevel=error >/dev/null); then
      echo "warning: the browser drivers could not be installed; the browser tests will be skipped" >&2
    fi
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  if $browser; then install_playwright; fi
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if $browser; then install_playwright; fi
