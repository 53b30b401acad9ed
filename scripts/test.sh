#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite (every fuzz target replays its seeds there) and
# the lint gate (formatting and clang-tidy). Installs what is missing first.
#   SORVANE_FUZZ_SECONDS=N   also fuzz each target for N seconds (scripts/fuzz.sh)
#   SORVANE_WINDOWS=1        also cross-build for Windows and test under Wine
#                            (scripts/test-windows.sh)
#   SORVANE_PACKAGES=1       also build the release packages and install the
#                            .deb (scripts/test-packages.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=${SORVANE_TEST_BUILD:-build/asan}
mkdir -p "$build"

# The Windows cross build and the release packages are built in the
# background from the start, at the lowest priority: they take the time the
# sanitizer build and the tests leave idle (downloads, a serial configure,
# tests waiting on a terminal, a browser or another process) rather than
# theirs. The Windows chain and the Linux package are built side by side.
windows=${SORVANE_WINDOWS:-0}
packages=${SORVANE_PACKAGES:-0}
chains=()
# Each chain runs in a process group of its own (job control), stopped
# whole when this script ends early (a failed build, ctrl+c). Not a session
# of its own: the scheduler would give a new session an equal share of the
# processors, whatever its priority.
stop_chains() {
  for chain in "${chains[@]}"; do kill -- "-${chain%%:*}" 2>/dev/null || true; done
}
trap stop_chains EXIT
trap 'exit 130' INT TERM
if [[ $windows == 1 || $packages == 1 ]]; then
  scripts/deps.sh --windows
  set -m
  steps=""
  [[ $windows == 1 ]] && steps="nice -n 19 scripts/build-windows.sh"
  [[ $packages == 1 ]] && steps+="${steps:+ && }nice -n 19 scripts/package.sh windows"
  bash -c "$steps" >"$build/windows-build.out" 2>&1 &
  chains+=("$!:$build/windows-build.out")
  if [[ $packages == 1 ]]; then
    nice -n 19 scripts/package.sh linux >"$build/linux-package.out" 2>&1 &
    chains+=("$!:$build/linux-package.out")
  fi
  set +m
fi

# Line tables only (-g1): the sanitizers' reports keep their files, lines
# and functions, and the build spends a tenth less time on debug records.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON -DSORVANE_WERROR=ON \
  -DSORVANE_BENCH=ON -DSORVANE_UNITY=ON -DSORVANE_MOLD=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
# Formatting drift or a clang-tidy finding fails the run. The lint gate runs
# beside the tests: many of them spend their time waiting on a terminal, a
# browser or another process, and the two cores would idle meanwhile.
scripts/lint.sh "$build" >"$build/lint.out" 2>&1 &
lint=$!
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 || status=1
if ! wait "$lint"; then
  cat "$build/lint.out" >&2
  status=1
fi
for chain in "${chains[@]}"; do
  if ! wait "${chain%%:*}"; then
    cat "${chain#*:}" >&2
    status=1
    windows=0
    packages=0
  fi
done
chains=()

if [[ -n "${SORVANE_FUZZ_SECONDS:-}" ]]; then
  scripts/fuzz.sh "$SORVANE_FUZZ_SECONDS" || status=1
fi
if [[ $windows == 1 ]]; then
  scripts/test-windows.sh || status=1
fi
if [[ $packages == 1 ]]; then
  scripts/test-packages.sh || status=1
fi
exit $status
