#!/usr/bin/env bash
# Runs every test layer on the default toolchain: the C++ unit tests (CTest),
# then the end-to-end tests through the real compiler and the doc tests
# (cargo test). Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=ensure-tools.sh
source "$root/scripts/ensure-tools.sh"
ensure_tools

bash "$root/scripts/lint.sh"
crate=$root/support/sulnor_annotate
jobs=$(nproc)

echo "== C++ unit tests"
cmake -S "$crate" -B "$crate/target/cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$crate/target/cmake" -j"$jobs"
ctest --test-dir "$crate/target/cmake" --output-on-failure -j"$jobs"

echo "== end-to-end and doc tests ($(rustc --version))"
cd "$crate"
cargo test
