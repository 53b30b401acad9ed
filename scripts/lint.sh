#!/usr/bin/env bash
# The lint gate: fails on any C++ file that clang-format-19 would change and
# on any clang-tidy-19 finding (the checks in .clang-tidy) in the sources.
# Needs a configured build folder for its compile_commands.json.
#   scripts/lint.sh BUILD            formatting of every file; clang-tidy on the
#                                    sources that differ from main (all of them
#                                    with SORVANE_LINT_ALL=1, as CI runs it)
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
  if [[ "${SORVANE_LINT_ALL:-}" == 1 ]]; then
    mapfile -t files < <(git ls-files 'src/*.cpp')
  else
    # A developer's run looks at what differs from main as it last landed
    # (committed or not, new files included); CI sets SORVANE_LINT_ALL=1.
    # A header's change is checked through the sources that include it.
    base=${SORVANE_LINT_BASE:-$(git rev-parse -q --verify origin/main || git rev-parse -q --verify main || echo HEAD)}
    mapfile -t changed < <({ git diff --name-only "$base" -- 'src/*.cpp' 'src/*.hpp'; git ls-files --others --exclude-standard 'src/*.cpp' 'src/*.hpp'; } | sort -u)
    files=()
    for file in "${changed[@]}"; do
      [[ -f "$file" ]] || continue
      if [[ "$file" == *.cpp ]]; then
        files+=("$file")
      else
        mapfile -t -O "${#files[@]}" files < <(git grep -l -F "#include \"${file#src/}\"" -- 'src/*.cpp')
      fi
    done
    mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u | sed '/^$/d')
    if [[ ${#files[@]} -eq 0 ]]; then
      echo "lint: no source differs from $base; clang-tidy skipped (SORVANE_LINT_ALL=1 checks everything)" >&2
      exit 0
    fi
    echo "lint: clang-tidy on ${#files[@]} files that differ from $base (SORVANE_LINT_ALL=1 checks everything)" >&2
  fi
fi

# run-clang-tidy takes the files as patterns over the absolute paths of
# compile_commands.json.
database=$build
options=()
patterns=()
literal() { printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g'; }
for file in "${files[@]}"; do patterns+=("^$(literal "$root/$file")\$"); done
if grep -q '"file": "[^"]*/Unity/unity_' "$build/compile_commands.json"; then
  if [[ $# -eq 0 && "${SORVANE_LINT_ALL:-}" == 1 ]]; then
    # Every source, through the unity build's combined files: the headers
    # are read and checked once per group of files rather than once per
    # file, in about a third of the time. Those files live in the build
    # folder, out of reach of .clang-tidy, and include .cpp files by design.
    patterns=("^$(literal "$(cd "$build" && pwd)")/src/.*/Unity/unity_[0-9]+_cxx\.cxx\$" "^$(literal "$root")/src/.*\.cpp\$")
    options=("-config-file=$root/.clang-tidy" "-checks=-bugprone-suspicious-include"
             "-extra-arg=-Wno-unknown-warning-option")
  else
    # A few files, each on its own as a compiler would see it without unity,
    # so that a missing include shows: clang-tidy reads a compile database
    # configured beside the build (a configure only; nothing is compiled).
    database=$build/lint-database
    cmake -S . -B "$database" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_UNITY=OFF -DSORVANE_TESTS=OFF \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
  fi
fi

# run-clang-tidy prints each file's findings whole and exits non-zero when any
# file has one (.clang-tidy makes every warning an error).
log="$build/clang-tidy.log"
if ! run-clang-tidy-19 -quiet -p "$database" -j "$(nproc)" "${options[@]}" "${patterns[@]}" >"$log" 2>&1; then
  grep -E ': (warning|error):' "$log" | sort -u >&2 || cat "$log" >&2
  echo "lint: clang-tidy found the problems above (the whole output: $log)" >&2
  exit 1
fi
