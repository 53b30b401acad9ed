#!/usr/bin/env bash
# The lint gate: fails on any C++ file that clang-format-19 would change and
# on any clang-tidy-19 finding (the checks in .clang-tidy) in the sources.
# Needs a configured build folder for its compile_commands.json.
#   scripts/lint.sh BUILD            the whole gate
#   scripts/lint.sh BUILD FILE...    clang-tidy on those files only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:?usage: scripts/lint.sh BUILD [FILE...]}
shift

if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "lint: no $build/compile_commands.json; configure the build first" >&2
  exit 1
fi

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t formatted < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
  clang-format-19 --dry-run -Werror "${formatted[@]}"
  # The tests, the benchmarks and the fuzz targets are left out: their
  # headers (gtest, benchmark) double the run for findings of little worth.
  mapfile -t files < <(git ls-files 'src/*.cpp')
fi

# run-clang-tidy prints each file's findings whole and exits non-zero when any
# file has one (.clang-tidy makes every warning an error). It takes the files
# as patterns over the absolute paths of compile_commands.json.
patterns=()
for file in "${files[@]}"; do patterns+=("^$(printf '%s' "$root/$file" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$"); done
log="$build/clang-tidy.log"
if ! run-clang-tidy-19 -quiet -p "$build" -j "$(nproc)" "${patterns[@]}" >"$log" 2>&1; then
  grep -E ': (warning|error):' "$log" | sort -u >&2 || cat "$log" >&2
  echo "lint: clang-tidy found the problems above (the whole output: $log)" >&2
  exit 1
fi
