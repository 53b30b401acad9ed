#!/usr/bin/env bash
# Builds sorvane (optimised) and runs it with the given arguments on its
# default database. The first run installs what is missing and configures
# the build; later runs only ask ninja, which answers at once when nothing
# changed and rebuilds what a change touched.
#   scripts/run.sh add book https://example.com --tag demo
#   scripts/run.sh list all
# SORVANE_RUN_BUILD names another build folder (default build/release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SORVANE_RUN_BUILD:-$root/build/release}"
exe="$build/src/app/sorvane"
# The compiler's output, shown only when a build fails.
log="$build/build.log"

failed() {
  echo "$1 failed; the output follows (also in $log)" >&2
  cat "$log" >&2
  exit 1
}

if [[ ! -f "$build/build.ninja" ]]; then
  "$root/scripts/deps.sh" --run
  mkdir -p "$build"
  echo "building sorvane (first time: a few minutes)…" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF -DSORVANE_UNITY=ON >"$log" 2>&1 ||
    failed "configuring the build"
  ninja -C "$build" sorvane >>"$log" 2>&1 || failed "the build"
elif [[ "$(ninja -C "$build" -n sorvane 2>&1)" != *"ninja: no work to do"* ]]; then
  # A dry run is cheap; it tells whether this run has to wait for the compiler.
  echo "building sorvane…" >&2
  ninja -C "$build" sorvane >"$log" 2>&1 || failed "the build"
fi
exec "$exe" "$@"
