#!/usr/bin/env bash
# Builds the release packages into build/packages/:
#   sorvane-<version>-linux-x86_64.tar.gz   the static executable, its manual
#                                           page and completions, laid out as
#                                           under /usr/local
#   sorvane_<version>_amd64.deb             the same files where Debian keeps
#                                           them
#   sorvane-<version>-windows-x86_64.zip    sorvane.exe, the README and the
#                                           companion extension's packages
#   scripts/package.sh [linux|windows]...   (default: both)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build/packages"
version=$(sed -n 's/^project(sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=${SORVANE_JOBS:-$(nproc)}
systems=("$@")
[[ ${#systems[@]} -gt 0 ]] || systems=(linux windows)
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

extension() {
  scripts/build-extension.sh --out "$stage/extension" >/dev/null
}

linux() {
  local build="$root/build/release"
  scripts/deps.sh
  # A Release build links statically (cmake/Static.cmake): one file that
  # runs on any x86-64 Linux.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF -DSORVANE_UNITY=ON >/dev/null
  cmake --build "$build" -j "$jobs" --target sorvane sorvane_docs >/dev/null

  local name="sorvane-$version-linux-x86_64"
  DESTDIR="$stage/$name" cmake --install "$build" --prefix / >/dev/null
  tar -C "$stage" --owner=0 --group=0 -czf "$out/$name.tar.gz" "$name"

  # Debian: /usr, a compressed manual page, zsh's vendor folder.
  local deb="$stage/deb"
  DESTDIR="$deb" cmake --install "$build" --prefix /usr >/dev/null
  gzip -9n "$deb/usr/share/man/man1/sorvane.1"
  mkdir -p "$deb/usr/share/zsh/vendor-completions"
  mv "$deb/usr/share/zsh/site-functions/_sorvane" "$deb/usr/share/zsh/vendor-completions/_sorvane"
  rmdir "$deb/usr/share/zsh/site-functions"
  mkdir -p "$deb/usr/share/doc/sorvane" "$deb/DEBIAN"
  cp README.md "$deb/usr/share/doc/sorvane/README.md"
  local size
  size=$(du -sk "$deb/usr" | cut -f1)
  cat >"$deb/DEBIAN/control" <<CONTROL
Package: sorvane
Version: $version
Architecture: amd64
Maintainer: Sorvane developers <sorvane@sorvane.app>
Installed-Size: $size
Section: utils
Priority: optional
Description: fast local-first bookmarks manager
 Keeps bookmarks in one SQLite file, with a command line, a full-screen
 terminal interface and a host for the companion browser extension.
CONTROL
  dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/sorvane_${version}_amd64.deb" >/dev/null
}

windows() {
  scripts/build-windows.sh sorvane >/dev/null
  extension
  local name="sorvane-$version-windows-x86_64"
  mkdir -p "$stage/$name"
  cp build/windows/sorvane.exe "$stage/$name/"
  cp README.md "$stage/$name/"
  cp "$stage"/extension/*.zip "$stage/$name/"
  rm -f "$out/$name.zip"
  (cd "$stage" && zip -qr -X "$out/$name.zip" "$name")
}

for system in "${systems[@]}"; do
  case $system in
    linux) linux ;;
    windows) windows ;;
    *) echo "package.sh: unknown system: $system" >&2; exit 2 ;;
  esac
done
ls -1 "$out"
