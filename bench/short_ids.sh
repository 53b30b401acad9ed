#!/usr/bin/env bash
# Whole-process timing of a command given a short ID against the same
# command given the whole ID, on a generated collection (default 100,000
# bookmarks). The goal: a 4–8 character prefix costs at most 1.1× the whole ID.
#   bench/short_ids.sh            100,000 bookmarks, 15 rounds
#   BENCH_SIZE=10000 BENCH_RUNS=5 bench/short_ids.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${SORVANE_BENCH_TOOLS:-$root/../shared/bench}"
size=${BENCH_SIZE:-100000}
runs=${BENCH_RUNS:-15}
work=${BENCH_WORK:-$HOME/.cache/sorvane-bench}
mkdir -p "$work"

build="$root/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target sorvane >/dev/null
exe="$build/src/app/sorvane"

db="$work/short-ids-$size.db"
if [[ ! -f "$db" ]]; then
  python3 "$tools/gen_dataset.py" "$size" "$db" >/dev/null
  "$exe" --db "$db" version >/dev/null  # the one-time upgrade, outside the timing
fi
# A bookmark in the middle of the ID order, and its 8- and 4-character starts
# (a 4-character start may name several items; the command then fails the
# same way every time, which is what is timed).
id=$(sqlite3 "$db" "SELECT id FROM bookmarks WHERE is_folder = 0 ORDER BY id LIMIT 1 OFFSET (SELECT COUNT(*) / 2 FROM bookmarks)")
python3 "$tools/pairtime.py" -n "$runs" \
  "prefix4=$exe --db $db get all ${id:0:4}" \
  "prefix8=$exe --db $db get all ${id:0:8}" \
  "whole=$exe --db $db get all $id"
