#!/usr/bin/env bash
# The lint step of the test command: the layering of the C++ core and the
# model host (check_layers.py), rustfmt over every Rust file, clang-format
# over every C and C++ file, clang-tidy over the sources of the core and the
# model host, and clippy with warnings as errors over the library's crate and
# its test-only crates. Installs what is missing first; rustfmt and clippy
# come only with rustup, and without them their checks are skipped with a
# message. Runs every check, prints the time of each, and exits non-zero when
# any failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
# shellcheck source=ensure-tools.sh
source "$root/scripts/ensure-tools.sh"
ensure_tools
ensure_lint_tools
echo "== lint"

crate=$root/support/sulnor_annotate
jobs=$(nproc)
lint_target=${CARGO_TARGET_DIR:-$crate/target}/lint
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()

# Runs one check: its name, then the command; keeps going when it fails.
check() {
  local name=$1 start=$SECONDS
  shift
  if "$@"; then
    echo "lint: $name ok ($((SECONDS - start)) s)"
  else
    echo "lint: $name FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
}

# The repository's files (tracked, and new ones not ignored) matching the
# given patterns.
files_named() {
  git -C "$root" ls-files --cached --others --exclude-standard --full-name -- "$@" |
    sed "s|^|$root/|"
}

# All but the build-cost benchmark's syn-based comparator: it needs syn from
# a registry, which the test command does not have (bench/syn_based/check.py
# checks it where Debian's crates are installed).
mapfile -t manifests < <(files_named '*Cargo.toml' ':!support/sulnor_annotate/bench/syn_based/')

have_cargo() { cargo "$1" --version >/dev/null 2>&1; }

# Every Rust file on its own (all the packages use edition 2021). A module
# that several files reach is listed once.
rust_formatting() {
  local unformatted status=0
  unformatted=$(files_named '*.rs' | xargs rustfmt --check --edition 2021 -l) || status=1
  if [ -n "$unformatted" ]; then
    sort -u <<<"$unformatted" | sed 's/^/not formatted (rustfmt --edition 2021 FILE): /'
  fi
  return $status
}

cpp_formatting() {
  files_named '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs clang-format-14 --dry-run -Werror
}

# Each source of the core and of the model host on its own, with the headers
# of both it includes (HeaderFilterRegex), and the crate's version defined
# as the builds define it.
cpp_tidy() {
  local status=0 version
  version=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$crate/Cargo.toml" | head -n 1)
  (cd "$crate" && find src model_host -name '*.cc' | sort |
    xargs -P "$jobs" -I{} clang-tidy-14 --quiet {} -- -std=c++20 -Isrc -I. \
      "-DSULNOR_ANNOTATE_VERSION=\"$version\"") >"$work/tidy" 2>&1 ||
    status=1
  grep -v '^[0-9]* warnings\? generated\.$' "$work/tidy" || true
  return $status
}

rust_lints() {
  local status=0 manifest
  for manifest in "${manifests[@]}"; do
    [[ $manifest == "$crate"/* ]] || continue
    # The build scripts compile the C++ core here too (once: the target
    # directory is kept), as for any check of a dependent.
    cargo clippy --quiet --manifest-path "$manifest" --target-dir "$lint_target" \
      --all-targets -- -D warnings || status=1
  done
  return $status
}

check "layering" python3 "$root/scripts/check_layers.py"
if have_cargo fmt; then
  check "rustfmt" rust_formatting
else
  echo "lint: rustfmt skipped: not installed with this toolchain (rustup component add rustfmt)"
fi
check "clang-format" cpp_formatting
check "clang-tidy" cpp_tidy
if have_cargo clippy; then
  check "clippy" rust_lints
else
  echo "lint: clippy skipped: not installed with this toolchain (rustup component add clippy)"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint failed: ${failed[*]}" >&2
  exit 1
fi
