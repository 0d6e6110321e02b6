#!/usr/bin/env bash
# Configures, builds and runs the C++ unit tests and fuzz-seed replays of the
# core (CMake, CTest) in the given build directory; further arguments go to
# CMake's configure step, such as -DCMAKE_CXX_COMPILER=clang++.
#
#     scripts/cpp-unit-tests.sh BUILD_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
shift
jobs=$(nproc)
cmake -S "$root/support/sulnor_annotate" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
