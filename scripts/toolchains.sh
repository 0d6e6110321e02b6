#!/usr/bin/env bash
# Runs the build and test matrix: the C++ unit tests (CTest) once per C++
# compiler, `cargo test` (end-to-end, IDE proc-macro server and doc tests)
# for every Rust toolchain with every C++ compiler, and `cargo package`, which
# builds the crate from its tarball. Toolchains: rustup's stable, rustup's
# nightly when installed, and Debian's packaged rustc, the declared minimum
# 1.63 (installed with apt-get when missing and run as root). C++ compilers:
# Debian's g++ and clang++, the oldest that pass (g++-11, clang++-13 with
# libstdc++), and clang++ with libc++ 14 (named in CXX alone, as users do),
# installed with apt-get when missing. Linkers: a dependent is linked with the
# default linker, mold, lld (through clang) and gold on stable and on 1.63,
# and must expand and export no C++ symbol; they too are installed when
# missing. Every Rust build denies warnings (RUSTFLAGS, which the nested
# cargos of the end-to-end tests inherit, so the test-only crates and the
# dependents they build deny them too).
#
# Each cell builds in a target directory of its own under
# support/sulnor_annotate/target/matrix: a proc-macro library built by one
# rustc cannot be loaded by another. Logs go to target/matrix/logs. Prints a
# table of the cells and exits non-zero when any cell fails or a required
# toolchain is missing.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=ensure-tools.sh
source "$root/scripts/ensure-tools.sh"
ensure_tools || exit 1

crate=$root/support/sulnor_annotate
matrix=$crate/target/matrix
logs=$matrix/logs
mkdir -p "$logs"

# The C++ compilers: a name per column, the CXX that cargo's build uses and
# CMake's compiler (with libc++, the build finds the runtime to link from the
# compiler itself), and the Debian packages that bring it.
compilers=(g++ clang++ g++-11 clang++-13 libc++)
declare -A compiler_cxx=([g++]=g++ [clang++]=clang++ [g++-11]=g++-11
  [clang++-13]=clang++-13 [libc++]="clang++ -stdlib=libc++")
declare -A compiler_packages=([g++]=g++ [clang++]=clang [g++-11]=g++-11
  [clang++-13]=clang-13 [libc++]="clang libc++-dev libc++abi-dev")
# Whether the compiler of a column compiles a standard header.
compiles() {
  # shellcheck disable=SC2086 # the command and its flags, one per word
  echo '#include <vector>' | ${compiler_cxx[$1]} -x c++ -std=c++20 -fsyntax-only - >/dev/null 2>&1
}
declare -A compiler_label
for id in "${compilers[@]}"; do
  read -r cxx cxx_flags <<<"${compiler_cxx[$id]}"
  # shellcheck disable=SC2086 # one package per word
  compiles "$id" || apt_install ${compiler_packages[$id]} || true
  if command -v "$cxx" >/dev/null 2>&1; then
    # g++ gives its full version only with -dumpfullversion, clang++ with
    # -dumpversion.
    compiler_label[$id]="$cxx $("$cxx" -dumpfullversion 2>/dev/null || "$cxx" -dumpversion)"
    [ -n "$cxx_flags" ] && compiler_label[$id]+=" $cxx_flags"
  else
    compiler_label[$id]="$cxx (missing)"
  fi
done

# The Rust toolchains: a name for the table and the directory of its rustc,
# rustdoc and cargo. Every cell puts that directory first on PATH and names
# the tools explicitly, so no proxy picks another toolchain.
names=()
bins=()
missing=()
rustup=$(command -v rustup || echo "$HOME/.cargo/bin/rustup")
if [ -x "$rustup" ] && "$rustup" run stable rustc -V >/dev/null 2>&1; then
  names+=(stable)
  bins+=("$("$rustup" run stable rustc --print sysroot)/bin")
else
  missing+=("rustup stable")
fi
if [ -x "$rustup" ] && "$rustup" run nightly rustc -V >/dev/null 2>&1; then
  names+=(nightly)
  bins+=("$("$rustup" run nightly rustc --print sysroot)/bin")
fi
if [ ! -x /usr/bin/rustc ] || [ ! -x /usr/bin/cargo ]; then
  apt_install rustc cargo || true
fi
if [ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ]; then
  names+=(debian)
  bins+=(/usr/bin)
else
  missing+=("Debian rustc and cargo")
fi

declare -A result
failed=0

# The number of tests a log reports as passed: CTest's "out of N" line, or
# the sum of cargo's "N passed" over its test binaries and doc tests.
tests_passed() {
  awk '/tests passed, 0 tests failed out of/ { n += $NF }
       /^test result: ok\./ { n += $4 }
       END { print n + 0 }' "$1"
}

# Runs one cell: its name, then the command; records pass or fail, the tests
# passed and skipped (a test that cannot run here says "…: skipped: why") and
# the time taken, and shows the end of the log of a failed cell.
run_cell() {
  local cell=$1
  shift
  local log=$logs/$cell.log
  local start=$SECONDS
  echo "== $cell"
  if "$@" >"$log" 2>&1; then
    local skipped
    skipped=$(grep -c ': skipped: ' "$log")
    result[$cell]="pass: $(tests_passed "$log") tests"
    [ "$skipped" -gt 0 ] && result[$cell]+=" ($skipped skipped)"
    result[$cell]+=", $((SECONDS - start))s"
  else
    result[$cell]="FAIL ($((SECONDS - start))s)"
    failed=1
    tail -n 40 "$log"
    echo "   (whole log: $log)"
  fi
}

# GoogleTest built with libc++: Debian's libgtest is built with libstdc++,
# whose std::string a libc++ test cannot pass it. Built once from Debian's
# sources (/usr/src/googletest) into a prefix that CMake then searches first.
gtest_with_libcxx() {
  local cxx=$1 prefix=$matrix/gtest-libc++
  [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$prefix-build" -DBUILD_GMOCK=OFF \
    -DCMAKE_CXX_COMPILER="$(command -v "$cxx")" -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    -DCMAKE_INSTALL_PREFIX="$prefix" &&
    cmake --build "$prefix-build" -j"$(nproc)" &&
    cmake --install "$prefix-build"
}

cpp_unit_tests() {
  local id=$1 cxx cxx_flags
  read -r cxx cxx_flags <<<"${compiler_cxx[$id]}"
  local options=(-DCMAKE_CXX_COMPILER="$(command -v "$cxx")" -DCMAKE_CXX_FLAGS="$cxx_flags")
  if [ "$cxx_flags" = -stdlib=libc++ ]; then
    gtest_with_libcxx "$cxx" || return 1
    options+=(-DCMAKE_PREFIX_PATH="$matrix/gtest-libc++")
  fi
  bash "$root/scripts/cpp-unit-tests.sh" "$matrix/cmake-$id" "${options[@]}"
}

cargo_tests() {
  local bin=$1 id=$2 target=$3
  (
    cd "$crate" &&
      env -u RUSTUP_TOOLCHAIN PATH="$bin:$PATH" RUSTC="$bin/rustc" \
        RUSTDOC="$bin/rustdoc" CARGO="$bin/cargo" CXX="${compiler_cxx[$id]}" \
        RUSTFLAGS="-D warnings" CARGO_TARGET_DIR="$target" "$bin/cargo" test
  )
}

# The linkers a dependent is linked with, each by the test that checks what
# the library then exports, and the Debian packages that bring them.
linkers=default,mold,lld,gold
missing_linkers=()
command -v mold >/dev/null 2>&1 || missing_linkers+=(mold)
command -v ld.lld >/dev/null 2>&1 || missing_linkers+=(lld)
command -v clang >/dev/null 2>&1 || missing_linkers+=(clang)
command -v ld.gold >/dev/null 2>&1 || missing_linkers+=(binutils)
apt_install "${missing_linkers[@]}" || true
linker_tests() {
  local bin=$1 target=$2
  (
    cd "$crate" &&
      env -u RUSTUP_TOOLCHAIN -u CXX -u CXXSTDLIB PATH="$bin:$PATH" RUSTC="$bin/rustc" \
        RUSTDOC="$bin/rustdoc" CARGO="$bin/cargo" RUSTFLAGS="-D warnings" \
        SULNOR_TEST_LINKERS=$linkers CARGO_TARGET_DIR="$target" \
        "$bin/cargo" test --test dependent_builds every_linker_links_the_library
  )
}

# The crate as published: `cargo package` builds it from its tarball, so a
# file the build needs but the package leaves out fails here.
package_build() {
  (cd "$crate" && RUSTFLAGS="-D warnings" CARGO_TARGET_DIR=$matrix/package cargo package --allow-dirty)
}

for id in "${compilers[@]}"; do
  run_cell "cpp-$id" cpp_unit_tests "$id"
done
run_cell package package_build

declare -A version
for index in "${!names[@]}"; do
  name=${names[$index]}
  bin=${bins[$index]}
  version[$name]=$("$bin/rustc" -V)
  for id in "${compilers[@]}"; do
    run_cell "$name-$id" cargo_tests "$bin" "$id" "$matrix/$name-$id"
  done
  if [ "$name" != nightly ]; then
    run_cell "$name-linkers" linker_tests "$bin" "$matrix/$name-linkers"
  fi
done

# The table: one row per toolchain, one column per C++ compiler.
rows=("C++ unit tests (CTest)")
cells=(cpp)
for name in "${names[@]}"; do
  rows+=("cargo test, $name: ${version[$name]}")
  cells+=("$name")
done
width=0
for row in "${rows[@]}"; do [ ${#row} -gt $width ] && width=${#row}; done
echo
printf "%-$((width + 2))s" ""
for id in "${compilers[@]}"; do printf '%-32s' "${compiler_label[$id]}"; done
echo
for index in "${!rows[@]}"; do
  printf "%-$((width + 2))s" "${rows[$index]}"
  for id in "${compilers[@]}"; do
    printf '%-32s' "${result[${cells[$index]}-$id]:-not run}"
  done
  echo
done
echo "cargo package, built from its tarball: ${result[package]/: 0 tests/}"
for name in "${names[@]}"; do
  [ -n "${result[$name-linkers]:-}" ] &&
    echo "linked with $linkers, $name: ${result[$name-linkers]}"
done
for absent in "${missing[@]}"; do
  echo "not run: $absent is not installed"
  failed=1
done
exit $failed
