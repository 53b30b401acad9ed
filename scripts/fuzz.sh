#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for the given number of seconds
# (default 10), one after the other. Exits non-zero when a target crashes,
# fails a check or hangs; the input that did it is left under
# <build>/artifacts/. Installs what is missing first.
#   scripts/fuzz.sh         10 seconds per target
#   scripts/fuzz.sh 300     five minutes per target
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-10}
scripts/deps.sh --fuzz
build=${SORVANE_FUZZ_BUILD:-build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
# g++: clang 14 cannot compile the std::expected of libstdc++ 12 (see
# fuzz/CMakeLists.txt for how the targets get libFuzzer all the same).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DSORVANE_FUZZ=ON -DSORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
status=0
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  corpus="$build/corpus-$name"
  mkdir -p "$corpus"
  seeds=()
  if [[ -d "fuzz/seeds/$name" ]]; then seeds=("$root/fuzz/seeds/$name"); fi
  echo "fuzzing $name for ${seconds}s" >&2
  # Each target runs in a folder of its own: a command line may name any
  # file, and the command line's target writes what it names there.
  work="$build/work-$name"
  mkdir -p "$work"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" "${seeds[@]}") 2>"$build/$name.log"; then
    tail -n 40 "$build/$name.log" >&2
    echo "fuzzing $name failed; see $build/$name.log and $build/artifacts/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$name.log" >&2 || true
  fi
done
exit $status
