#!/usr/bin/env bash
# The first adds after a large import against adds on a file of the same
# size that was never bulk-loaded: an import must leave the full-text index
# merged, so that the writes after it cost what any write costs. Prints the
# median and the longest of each run of adds (whole process, wall) and the
# ratio of the medians; the goal is at most 1.2.
#   bench/adds_after_import.sh                      (after bench/import_floor.sh made its files)
#   BENCH_ADDS=200 BENCH_SIZE=100000 SORVANE=build/release/src/app/sorvane bench/adds_after_import.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${BENCH_SIZE:-100000}"
adds="${BENCH_ADDS:-200}"
work="${BENCH_WORK:-$HOME/.cache/sorvane-bench}/import-$size"
sorvane="${SORVANE:-$root/build/release/src/app/sorvane}"
[[ -f "$work/export.html" && -f "$work/dataset.db" ]] || {
  echo "adds_after_import.sh: run bench/import_floor.sh with the same BENCH_SIZE first" >&2
  exit 1
}

# Milliseconds of each of `adds` adds to database $1, one per line.
run_adds() {
  local i start end
  for i in $(seq "$adds"); do
    start=$(date +%s%N)
    "$sorvane" --db "$1" add book "https://bench.example/$i" --name "bench add $i" --tag bench >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done
}

summary() { sort -g | awk '{a[NR] = $1} END {printf "%.1f %.1f\n", a[int((NR + 1) / 2)] / 1000, a[NR] / 1000}'; }

# Never bulk-loaded: the generated file, written row by row.
rm -f "$work"/plain.db*
sqlite3 "$work/dataset.db" ".backup '$work/plain.db'"
"$sorvane" --db "$work/plain.db" list books --no-folder --first 1 >/dev/null # its upgrade, if any, is no add
read -r plain_median plain_max < <(run_adds "$work/plain.db" | summary)

# Imported into an empty file, then added to at once.
rm -f "$work"/imported.db*
"$sorvane" --db "$work/imported.db" import "$work/export.html" >/dev/null
read -r imported_median imported_max < <(run_adds "$work/imported.db" | summary)

echo "$adds adds, whole process, wall (median / longest):"
echo "  on a file never bulk-loaded: ${plain_median} ms / ${plain_max} ms"
echo "  right after a $size import:  ${imported_median} ms / ${imported_max} ms"
awk "BEGIN{printf \"ratio of medians: %.2f (goal <= 1.2)\n\", $imported_median / $plain_median}"
