#!/usr/bin/env bash
# The Windows build under Wine: cross-builds (scripts/build-windows.sh), then
# runs in a fresh, temporary Wine prefix the unit tests that need no POSIX
# terminal, the command line end to end, the browser host through pipes, the
# manifest installers with their registry keys, and the Windows file
# locations. Prints how long each stage took.
#   SORVANE_WINDOWS_UNIT=0 leaves the unit tests out (the executable alone is
#   built).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out=${SORVANE_WINDOWS_BUILD:-$root/build/windows}

seconds() { date +%s.%N; }
lap() { awk -v a="$2" -v b="$(seconds)" -v what="$1" 'BEGIN { printf "windows: %s took %.1f s\n", what, b - a }'; }

unit=${SORVANE_WINDOWS_UNIT:-1}
t0=$(seconds)
if [[ $unit == 1 ]]; then
  scripts/build-windows.sh >/dev/null
else
  scripts/build-windows.sh sorvane >/dev/null
fi
lap "the cross build" "$t0"

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/sorvane-wine-XXXXXX)
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs .NET or a web view.
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/sorvane-windows-XXXXXX)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

t0=$(seconds)
wineboot -i >/dev/null 2>&1
wineserver -w
lap "making the Wine prefix" "$t0"

failures=0
passed=0
check() {  # check NAME: the command after it must succeed
  local name=$1
  shift
  if "$@" >/dev/null; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}

# --- unit tests ---------------------------------------------------------------
# The one case that cannot pass under Wine, and not for a fault of ours:
# Wine's server wakes every thread that waits for a file lock when it is
# released, and each asks for the lock again, so the writers that wait for
# the turn are served in whatever order the scheduler gives them. Windows
# keeps the waiting lock requests in a queue. It is listed, so a new failure
# anywhere else still fails.
known_failures=(
  WaitTest.WritersAreServedInTheOrderTheyCame
)
filter="-$(IFS=:; echo "${known_failures[*]}")"
t0=$(seconds)
cases=0
while IFS= read -r test; do
  log="$work/$(basename "$test").log"
  if wine "$test" --gtest_brief=1 "--gtest_filter=$filter" >"$log" 2>&1; then
    passed=$((passed + 1))
    n=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' | head -1)
    cases=$((cases + ${n:-0}))
  else
    echo "FAILED: $(basename "$test")" >&2
    tail -40 "$log" >&2
    failures=$((failures + 1))
  fi
done < <([[ $unit == 1 ]] && find "$out/cmake/tests" -name '*_test.exe' | sort)
lap "the unit tests under Wine ($cases cases passed)" "$t0"

# --- the command line end to end -------------------------------------------------
t0=$(seconds)
t0_e2e=$t0
exe="$out/sorvane.exe"
run() { wine "$exe" "$@" 2>"$work/stderr"; }
user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
home="$WINEPREFIX/drive_c/users/$user"
data="$home/AppData/Local/Sorvane"

version=$(sed -n 's/^project(sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
check "--version" grep -q "$version" <(run --version)

# The default database is in the Windows data folder.
check "add without --db" run add book "https://example.com/a?x=1&y=2" --name "Ünïcode — 日本"
check "database in AppData\\Local\\Sorvane" test -f "$data/bookmarks.db"
check "list" grep -q "Ünïcode — 日本" <(run list books)
check "query" grep -q "日本" <(run --formatter json query "日本")
check "bytes unchanged on standard output" bash -c "! grep -q \$'\\r' <(wine '$exe' --formatter json list books 2>/dev/null)"

# Import and export, with Windows paths.
cat >"$work/in.html" <<'HTML'
<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
<DT><H3>Reading</H3>
<DL><p>
<DT><A HREF="https://news.example/">News</A>
<DT><A HREF="https://docs.example/guide">Guide</A>
</DL><p>
</DL><p>
HTML
wpath() { winepath -w "$1" 2>/dev/null; }
check "import an HTML file" run import "$(wpath "$work/in.html")"
check "imported rows listed" grep -q "Guide" <(run list books --query Guide)
check "export to a Windows path" run export --format json "$(wpath "$work/out.json")"
check "exported JSON" python3 -c "import json,sys; d=json.load(open(sys.argv[1])); assert 'Guide' in json.dumps(d)" "$work/out.json"
check "explicit --db" run --db "$(wpath "$work/other.db")" add book https://other.example/
check "explicit --db file" test -f "$work/other.db"
lap "the command line end to end" "$t0"

# --- the browser host through pipes ---------------------------------------------
t0=$(seconds)
host_frame() {
  python3 - "$exe" "$(wpath "$data/bookmarks.db")" <<'PY'

import json, struct, subprocess, sys
exe, db = sys.argv[1], sys.argv[2]
# The envelope carries its payload as a JSON text.
request = json.dumps({"kind": "list-books", "payload": json.dumps({"db": db})}).encode()
frame = struct.pack("<I", len(request)) + request
done = subprocess.run(["wine", exe, "chrome-extension://lffpgihddbkgncfofacaebhibiplfgnn/"], input=frame,
                      capture_output=True, timeout=60)
out = done.stdout
size = struct.unpack("<I", out[:4])[0]
assert size == len(out) - 4, (size, len(out), out[:200])
reply = json.loads(out[4:])
assert reply["kind"] == "books", reply
assert isinstance(json.loads(reply["payload"])["books"], list), reply
PY
}
check "host: one frame in, one frame out" host_frame
lap "the browser host" "$t0"

# --- manifests and the registry -------------------------------------------------
t0=$(seconds)
host_path=$(wpath "$exe")
for browser in chrome chromium firefox; do
  check "manifest install $browser" run manifest install "$browser"
done
manifest_json() {  # the manifest of a browser folder holds the host path with doubled backslashes
  local file=$1 key=$2
  python3 - "$file" "$key" "$host_path" <<'PY'
import json, sys
path, key, host = sys.argv[1:]
raw = open(path, encoding="utf-8").read()
assert host.replace("\\", "\\\\") in raw, raw
m = json.loads(raw)
assert m["path"] == host and m["type"] == "stdio" and key in m, m
PY
}
check "chrome manifest" manifest_json "$data/Chrome/sorvane.json" allowed_origins
check "firefox manifest" manifest_json "$data/Firefox/sorvane.json" allowed_extensions
registry_value() {  # registry_value KEY: the key's default value
  wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}
for root_key in HKCU HKLM; do
  check "$root_key chrome key" test "$(registry_value "$root_key\\Software\\Google\\Chrome\\NativeMessagingHosts\\sorvane")" = "$(wpath "$data/Chrome/sorvane.json")"
  check "$root_key firefox key" test "$(registry_value "$root_key\\Software\\Mozilla\\NativeMessagingHosts\\sorvane")" = "$(wpath "$data/Firefox/sorvane.json")"
done
lap "manifests and registry" "$t0"
lap "the Wine tests" "$t0_e2e"

echo "windows: $passed passed, $failures failed"
[[ $failures -eq 0 ]]
