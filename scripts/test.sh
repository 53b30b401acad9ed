#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite and the lint gate (formatting and clang-tidy).
# Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=${SORVANE_TEST_BUILD:-build/asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON -DSORVANE_WERROR=ON \
  -DSORVANE_BENCH=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

# Formatting drift or a clang-tidy finding fails the run.
scripts/lint.sh "$build"

# The fuzz targets must keep building and survive a short run.
scripts/fuzz.sh "${SORVANE_FUZZ_SECONDS:-5}"

# The Windows build, cross-compiled and tested under Wine (SORVANE_WINDOWS=0
# leaves it out).
if [[ ${SORVANE_WINDOWS:-1} != 0 ]]; then scripts/test-windows.sh; fi
