#!/usr/bin/env bash
# Builds sorvane (optimised) and runs it with the given arguments on its
# default database. Installs what is missing first.
#   scripts/run.sh add book https://example.com --tag demo
#   scripts/run.sh list all
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/deps.sh"
build="$root/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target sorvane >/dev/null
exec "$build/src/app/sorvane" "$@"
