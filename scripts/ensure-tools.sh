# Makes sure the tools every build and test needs are on the machine:
# cmake, a C++20 compiler, GoogleTest, and rustc with cargo (rustup's when
# present, else Debian's packages). The crates have no dependency, so cargo
# needs no registry. Sourced by the other scripts.
# Installing needs root (apt-get); as another user it says what is missing.

# apt-get waits for another apt run to finish instead of failing at once.
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Installs the given Debian packages as root; as another user it says which
# to install and fails.
apt_install() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: $* — install them (Debian: sudo apt-get install $*)" >&2
    return 1
  fi
  echo "installing: $*" >&2
  apt_get update -qq && apt_get install -y -qq "$@" >/dev/null
}

# Once per run: a script that sources this file and calls another that
# sources it again checks only once.
ensure_tools() {
  [ -n "${SULNOR_TOOLS_ENSURED:-}" ] && return 0
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v c++ >/dev/null 2>&1 || missing+=(g++)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  if ! command -v cargo >/dev/null 2>&1 || ! command -v rustc >/dev/null 2>&1; then
    missing+=(rustc cargo)
  fi
  apt_install "${missing[@]}" || return 1
  ensure_setup_tools
  export SULNOR_TOOLS_ENSURED=1
}

# What the dependent builds of the end-to-end tests use besides the
# defaults: mold, clang's libc++ named in CXX or CXXFLAGS, and Debian's
# rustc and cargo, the oldest supported Rust (/usr/bin, behind rustup's on
# PATH), the only one that exports every symbol of a proc-macro library.
# And what the Windows builds use: MinGW-w64's g++ of the posix thread
# model, wine to run what it builds, GoogleTest's sources to build GoogleTest
# with it, and Rust's standard library for x86_64-pc-windows-gnu.
# Installed as root; otherwise those tests say they are skipped.
ensure_setup_tools() {
  local missing=()
  [ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ] || missing+=(rustc cargo)
  command -v mold >/dev/null 2>&1 || missing+=(mold)
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  dpkg -s libc++-dev libc++abi-dev >/dev/null 2>&1 || missing+=(libc++-dev libc++abi-dev)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
  command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  [ -d /usr/lib/rustlib/x86_64-pc-windows-gnu ] || missing+=(libstd-rust-dev-windows)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "not installed: ${missing[*]} — the tests that need them are skipped" >&2
    return 0
  fi
  apt_install "${missing[@]}" || echo "could not install ${missing[*]}: the tests that need them are skipped" >&2
}

# The linters of scripts/lint.sh: clang-format and clang-tidy of LLVM 14, the
# version the sources are formatted with (another formats otherwise), and
# python3 for the layering check, from apt; rustfmt and clippy, which are rustup
# components, where rustup manages the toolchain. Debian's packaged toolchain
# has neither of those two: lint.sh then skips their checks and says so.
ensure_lint_tools() {
  local missing=()
  command -v clang-format-14 >/dev/null 2>&1 || missing+=(clang-format-14)
  command -v clang-tidy-14 >/dev/null 2>&1 || missing+=(clang-tidy-14)
  command -v python3 >/dev/null 2>&1 || missing+=(python3)
  apt_install "${missing[@]}" || return 1
  command -v rustup >/dev/null 2>&1 || return 0
  # cargo's subcommand, then the component that brings it.
  local pair
  for pair in fmt:rustfmt clippy:clippy; do
    cargo "${pair%%:*}" --version >/dev/null 2>&1 ||
      rustup component add "${pair#*:}" >&2 ||
      echo "could not add the rustup component ${pair#*:}" >&2
  done
}
