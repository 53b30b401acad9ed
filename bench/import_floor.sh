#!/usr/bin/env bash
# The import of the 100k bookmark HTML file against its floor: the same rows
# written by the sqlite3 shell into the same schema (triggers and full-text
# index included), in one transaction. Prints both times, the ratio and the
# import's peak memory; the goal is at most 1.5 times the floor and 150 MB.
#   bench/import_floor.sh            100,000 bookmarks
#   BENCH_SIZE=10000 bench/import_floor.sh
# The dataset generator lives beside the repository (../shared/bench);
# SORVANE_BENCH_TOOLS points elsewhere.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${SORVANE_BENCH_TOOLS:-$root/../shared/bench}"
size="${BENCH_SIZE:-100000}"
work="${BENCH_WORK:-$HOME/.cache/sorvane-bench}/import-$size"
mkdir -p "$work"
command -v sqlite3 >/dev/null || { echo "import_floor.sh: sqlite3 is not installed" >&2; exit 1; }

build="$root/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target sorvane >/dev/null
sorvane="$build/src/app/sorvane"

# The dataset, exported as the bookmark HTML a browser would hand over.
if [[ ! -f "$work/export.html" ]]; then
  rm -f "$work/dataset.db"
  python3 "$tools/gen_dataset.py" "$size" "$work/dataset.db" >/dev/null
  "$sorvane" --db "$work/dataset.db" export "$work/export.html" >/dev/null
fi

# The floor's input: the rows an import of that file makes, as SQL, taken
# from one import so that both write exactly the same rows.
rm -f "$work"/reference.db*
"$sorvane" --db "$work/reference.db" import "$work/export.html" >/dev/null
{
  echo "BEGIN;"
  for table in tags bookmarks bookmarks_tags; do
    sqlite3 "$work/reference.db" ".mode insert \"$table\"" "SELECT * FROM \"$table\""
  done
  echo "COMMIT;"
} >"$work/rows.sql"

# An empty database of the same schema for each run.
empty() {
  rm -f "$1"*
  printf '<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n</DL><p>\n' >"$work/empty.html"
  "$sorvane" --db "$1" import "$work/empty.html" >/dev/null
}

runs="${BENCH_RUNS:-3}"
best_floor=""
best_import=""
peak=""
for _ in $(seq "$runs"); do
  empty "$work/floor.db"
  t=$( { /usr/bin/time -f "%e" sqlite3 "$work/floor.db" <"$work/rows.sql" >/dev/null; } 2>&1 | tail -1)
  if [[ -z "$best_floor" ]] || awk "BEGIN{exit !($t < $best_floor)}"; then best_floor=$t; fi
  empty "$work/import.db"
  out=$( { /usr/bin/time -f "%e %M" "$sorvane" --db "$work/import.db" import "$work/export.html" >/dev/null; } 2>&1 | tail -1)
  t=${out% *}
  if [[ -z "$best_import" ]] || awk "BEGIN{exit !($t < $best_import)}"; then best_import=$t; peak=${out#* }; fi
done
echo "bookmarks: $size, file: $(du -h "$work/export.html" | cut -f1)"
echo "floor (sqlite3 shell, same rows and schema): ${best_floor}s"
echo "import (whole process): ${best_import}s, peak memory $((peak / 1024)) MB"
awk "BEGIN{printf \"ratio: %.2f (goal <= 1.5)\n\", $best_import / $best_floor}"
