#!/usr/bin/env bash
# Cross-builds the C++ unit tests and fuzz-seed replays of the core for 64-bit
# Windows with MinGW-w64 (cmake/mingw-w64.cmake, GoogleTest built from
# Debian's sources with the same compiler) and runs them under wine (CTest),
# in the given build directory, which also holds wine's prefix. Without the
# tools it says what is missing and skips.
#
#     scripts/cpp-unit-tests-mingw.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
crate=$root/support/sulnor_annotate
gtest_sources=/usr/src/googletest

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
[ -f "$gtest_sources/CMakeLists.txt" ] || missing+=(googletest)
if [ ${#missing[@]} -ne 0 ]; then
  echo "not installed: ${missing[*]} — the Windows build of the C++ unit tests is skipped" >&2
  exit 0
fi

# A prefix of this build's own (wine takes only an absolute path), made
# before the parallel runs need it; no prompt for wine's .NET and HTML
# engines, which the tests do not use.
mkdir -p "$build"
build=$(cd "$build" && pwd)
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init >/dev/null 2>&1 || { echo "wine could not make its prefix $WINEPREFIX" >&2; exit 1; }
fi

jobs=$(nproc)
cmake -S "$crate" -B "$build" --toolchain "$crate/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSULNOR_GTEST_SOURCE_DIR="$gtest_sources" >/dev/null
cmake --build "$build" -j"$jobs"
# Wine's heap serialises allocations behind a lock its waiters spin on: with
# threads on every CPU the concurrency test spins for 15 to 60 s, where on two
# CPUs the whole suite takes a few seconds.
cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
taskset -c "$cpus" ctest --test-dir "$build" --output-on-failure -j"$jobs"
