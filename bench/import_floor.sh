#!/usr/bin/env bash
# The import of the 100k bookmark HTML file against its floor: the same rows
# written by the sqlite3 shell into the same schema (triggers and full-text
# index included), in one transaction. Then the undo of that import, right
# after it. Prints the medians of wall and CPU time (user + system) of each,
# the ratios and the import's peak memory; the goals are an import within
# 1.5 times the floor and 150 MB, an undo within 2 times the import.
#   bench/import_floor.sh            100,000 bookmarks
#   BENCH_SIZE=10000 bench/import_floor.sh
#   BENCH_DATASET=/path/to/generated.db bench/import_floor.sh   (copied, never changed)
# The dataset generator lives beside the repository (../shared/bench);
# SORVANE_BENCH_TOOLS points elsewhere. SORVANE points at an executable
# already built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${SORVANE_BENCH_TOOLS:-$root/../shared/bench}"
size="${BENCH_SIZE:-100000}"
work="${BENCH_WORK:-$HOME/.cache/sorvane-bench}/import-$size"
mkdir -p "$work"
command -v sqlite3 >/dev/null || { echo "import_floor.sh: sqlite3 is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "import_floor.sh: /usr/bin/time is not installed" >&2; exit 1; }

sorvane="${SORVANE:-}"
if [[ -z "$sorvane" ]]; then
  build="$root/build/release"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target sorvane >/dev/null
  sorvane="$build/src/app/sorvane"
fi

# The dataset, exported as the bookmark HTML a browser would hand over.
if [[ ! -f "$work/export.html" ]]; then
  rm -f "$work"/dataset.db*
  if [[ -n "${BENCH_DATASET:-}" ]]; then
    sqlite3 "$BENCH_DATASET" ".backup '$work/dataset.db'"
  else
    python3 "$tools/gen_dataset.py" "$size" "$work/dataset.db" >/dev/null
  fi
  "$sorvane" --db "$work/dataset.db" export "$work/export.html" >/dev/null
fi

# The floor's input: the rows an import of that file makes, as SQL, taken
# from one import so that both write exactly the same rows.
rm -f "$work"/reference.db*
"$sorvane" --db "$work/reference.db" import "$work/export.html" >/dev/null
# The floor writes with a page cache of 128 MiB (with the shell's default
# of 2 MB it spends most of its time re-reading index pages). The import
# holds 32 MiB, to stay within its memory goal: the comparison favours the
# floor.
{
  echo "PRAGMA cache_size = -131072;"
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

# Runs a command under /usr/bin/time and prints "wall cpu peak-kB".
# The figures go to a file of their own: the command's standard error is
# silenced, and redirections there would silence /usr/bin/time as well.
timed() {
  /usr/bin/time -o "$work/time.out" -f "%e %U %S %M" "$@" >/dev/null 2>/dev/null
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time.out"
}

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

runs="${BENCH_RUNS:-3}"
: >"$work/floor.times"
: >"$work/import.times"
: >"$work/undo.times"
for _ in $(seq "$runs"); do
  empty "$work/floor.db"
  timed sqlite3 "$work/floor.db" <"$work/rows.sql" >>"$work/floor.times"
  empty "$work/import.db"
  timed "$sorvane" --db "$work/import.db" import "$work/export.html" >>"$work/import.times"
  timed "$sorvane" --db "$work/import.db" undo >>"$work/undo.times"
  left=$(sqlite3 "$work/import.db" 'SELECT COUNT(*) FROM bookmarks')
  [[ "$left" == 0 ]] || { echo "import_floor.sh: the undo left $left rows" >&2; exit 1; }
done

column() { awk -v c="$2" '{print $c}' "$work/$1.times" | median; }
floor_wall=$(column floor 1) floor_cpu=$(column floor 2)
import_wall=$(column import 1) import_cpu=$(column import 2) import_peak=$(column import 3)
import_peak_max=$(awk '$3 > m {m = $3} END {print m}' "$work/import.times")
undo_wall=$(column undo 1) undo_cpu=$(column undo 2)

echo "bookmarks: $size, file: $(du -h "$work/export.html" | cut -f1), medians of $runs runs (wall / CPU user+sys)"
echo "floor (sqlite3 shell, same rows and schema): ${floor_wall} s / ${floor_cpu} s"
echo "import (whole process): ${import_wall} s / ${import_cpu} s, peak memory median $((import_peak / 1024)) MB, max $((import_peak_max / 1024)) MB (goal <= 150)"
echo "undo of it (whole process): ${undo_wall} s / ${undo_cpu} s"
awk "BEGIN{printf \"import / floor: %.2f wall, %.2f CPU (goal <= 1.5)\n\", $import_wall / $floor_wall, $import_cpu / $floor_cpu}"
awk "BEGIN{printf \"undo / import: %.2f wall, %.2f CPU (goal <= 2)\n\", $undo_wall / $import_wall, $undo_cpu / $import_cpu}"
awk "BEGIN{printf \"undo / floor: %.2f wall, %.2f CPU\n\", $undo_wall / $floor_wall, $undo_cpu / $floor_cpu}"
