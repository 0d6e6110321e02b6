#!/usr/bin/env bash
# Runs every test layer on the default toolchain: the doctests of the
# build-cost benchmark's runner (nothing built), the C++ unit tests (CTest),
# natively and cross-built for Windows under wine, then the end-to-end tests
# through the real compiler and the doc tests (cargo test). Installs what is
# missing first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=ensure-tools.sh
source "$root/scripts/ensure-tools.sh"
ensure_tools

bash "$root/scripts/lint.sh"
crate=$root/support/sulnor_annotate

echo "== build-cost runner's doctests"
python3 "$crate/bench/build_cost.py" --self-test

echo "== C++ unit tests"
bash "$root/scripts/cpp-unit-tests.sh" "$crate/target/cmake"

echo "== C++ unit tests, cross-built for Windows (MinGW-w64), under wine"
bash "$root/scripts/cpp-unit-tests-mingw.sh" "$crate/target/cmake-mingw"

echo "== end-to-end and doc tests ($(rustc --version))"
cd "$crate"
cargo test
