#!/usr/bin/env bash
# Whole-process comparison of the release executable with the floor (a C
# program doing exactly one command's SQLite work) on generated datasets of
# 10,000 and 100,000 bookmarks, with the goals of the shared benchmark tools.
#   bench/whole_process.sh                               full run (about 5 minutes)
#   BENCH_SIZES=10000 BENCH_RUNS=5 bench/whole_process.sh  quick look
# The tools live beside the repository (../shared/bench); SORVANE_BENCH_TOOLS
# points elsewhere. Results are written under $BENCH_WORK (default
# ~/.cache/sorvane-bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${SORVANE_BENCH_TOOLS:-$root/../shared/bench}"
if [[ ! -f "$tools/run.py" ]]; then
  echo "whole_process.sh: the shared benchmark tools are not at $tools (set SORVANE_BENCH_TOOLS)" >&2
  exit 1
fi

"$root/scripts/deps.sh"
build="$root/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target sorvane >/dev/null
SORVANE="$build/src/app/sorvane" exec python3 "$tools/run.py" "$@"
