#!/usr/bin/env bash
# Cross-builds the Windows executable and the test executables that run on
# Windows, from the same sources, with Debian's MinGW-w64 compilers:
#   scripts/build-windows.sh            build/windows/sorvane.exe and tests
#   scripts/build-windows.sh sorvane    the executable alone
# The C libraries are built once from Debian's source packages into
# build/windows/prefix (scripts/windows-third-party.sh); later runs reuse
# them. A statically linked x86-64 .exe: no DLL travels beside it. Our C++
# is compiled at -O1: on two cores it halves the build, and the time of a
# command goes to SQLite (compiled at -O2) and to starting the process.
# Each module's sources, and its tests, are compiled as one file
# (SORVANE_UNITY), as in the sanitizer build.
# GCC's maybe-uninitialized warning depends on what the optimiser inlines:
# at -O1 it reports std::optional members it cannot follow; the Linux build
# keeps it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out=${SORVANE_WINDOWS_BUILD:-$root/build/windows}
jobs=${SORVANE_JOBS:-$(nproc)}

scripts/deps.sh --windows
SORVANE_JOBS=$jobs scripts/windows-third-party.sh "$out/prefix" "$out/third_party"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$out/cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DSORVANE_WINDOWS_PREFIX="$out/prefix" -DCMAKE_BUILD_TYPE=Release -DSORVANE_STATIC=OFF -DSORVANE_WERROR=ON \
  -DSORVANE_UNITY=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG -Wno-maybe-uninitialized" \
  "${launcher[@]}" >/dev/null
cmake --build "$out/cmake" -j "$jobs" ${1:+--target "$1"}
cp "$out/cmake/src/app/sorvane.exe" "$out/sorvane.exe"
x86_64-w64-mingw32-strip "$out/sorvane.exe"
echo "$out/sorvane.exe"
