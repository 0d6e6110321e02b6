#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` CMake preset: clang++-14 with the
# address and undefined-behaviour sanitizers) and runs each for a while,
# starting from its committed seeds under fuzz/corpus/<target>/.
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# Targets: decode_string_literal, entries, records (all when none is named). Inputs
# found along the way go to target/fuzz/<target>/corpus, a crashing input to
# target/fuzz/<target>/; the seeds are only read. Prints the executions and
# the time of each run and exits non-zero when a target found a fault. To
# keep new seeds, minimise them into the committed corpus:
#   target/cmake-fuzz/fuzz/<target>_fuzzer -merge=1 fuzz/corpus/<target> target/fuzz/<target>/corpus
set -euo pipefail
crate=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(decode_string_literal entries records)

if ! command -v clang++-14 >/dev/null 2>&1 ||
  [ ! -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: clang-14 with its runtimes (Debian: sudo apt-get install clang-14 libclang-rt-14-dev)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-14 libclang-rt-14-dev >/dev/null
fi

cd "$crate"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for target in "${targets[@]}"; do
  work=$crate/target/fuzz/$target
  mkdir -p "$work/corpus"
  log=$work/run.log
  # A target whose input is text has a dictionary of its tokens.
  dict=()
  [ -f "$crate/fuzz/$target.dict" ] && dict=(-dict="$crate/fuzz/$target.dict")
  echo "== $target: ${seconds}s"
  set +e
  "$crate/target/cmake-fuzz/fuzz/${target}_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$work/" \
    "$work/corpus" "$crate/fuzz/corpus/$target" >"$log" 2>&1
  code=$?
  set -e
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  corpus=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1)
  if [ "$code" -eq 0 ]; then
    echo "$target: ${executions:-?} executions in ${took:-?} s, $corpus, no fault"
  else
    status=1
    echo "$target: FAULT after ${executions:-?} executions (exit $code); see $log"
    grep -E 'invariant broken|ERROR: |SUMMARY' "$log" | head -5 || true
    ls "$work"/crash-* "$work"/timeout-* "$work"/leak-* 2>/dev/null || true
  fi
done
exit $status
