#!/usr/bin/env bash
# Builds the release packages (scripts/package.sh) and checks them as a user
# meets them: the .deb installed with apt-get answers --version and has its
# manual page, the tarball and the zip hold what they should. The .deb is
# removed again at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
version=$(sed -n 's/^project(sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out="$root/build/packages"

start=$(date +%s)
scripts/package.sh linux windows >/dev/null
echo "packages: built in $(($(date +%s) - start)) s"

failures=0
passed=0
check() {
  local name=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}

tarball="$out/sorvane-$version-linux-x86_64.tar.gz"
check "tarball: executable" tar -tzf "$tarball" "sorvane-$version-linux-x86_64/bin/sorvane"
check "tarball: manual page" tar -tzf "$tarball" "sorvane-$version-linux-x86_64/share/man/man1/sorvane.1"
check "tarball: bash completion" tar -tzf "$tarball" \
  "sorvane-$version-linux-x86_64/share/bash-completion/completions/sorvane"
unpacked=$(mktemp -d)
tar -xzf "$tarball" -C "$unpacked"
# Only the C library (libc, libm, its loader) is linked; libcurl is loaded
# when the network is first needed.
check "tarball: needs only the C library" bash -c \
  "! readelf -d '$unpacked/sorvane-$version-linux-x86_64/bin/sorvane' | grep NEEDED | grep -v -E 'lib(c|m)\.so|ld-linux'"
rm -rf "$unpacked"

zip="$out/sorvane-$version-windows-x86_64.zip"
for entry in sorvane.exe README.md "sorvane-chromium-" "sorvane-firefox-"; do
  check "zip: $entry" bash -c "unzip -Z1 '$zip' | grep -q '$entry'"
done
check "zip: no DLL" bash -c "! unzip -Z1 '$zip' | grep -qi '\\.dll\$'"

export DEBIAN_FRONTEND=noninteractive
sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
$sudo apt-get install -y -qq "$out/sorvane_${version}_amd64.deb" >/dev/null
check "deb: sorvane --version" bash -c "/usr/bin/sorvane --version | grep -q '$version'"
check "deb: man -w sorvane" test "$(man -w sorvane)" = /usr/share/man/man1/sorvane.1.gz
check "deb: bash completion" test -f /usr/share/bash-completion/completions/sorvane
$sudo apt-get remove -y -qq sorvane >/dev/null

echo "packages: $passed passed, $failures failed"
[[ $failures -eq 0 ]]
