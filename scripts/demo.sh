#!/usr/bin/env bash
# The main job on a bundled example: compiles examples/bindings_demo, whose
# items carry the nine annotations, and prints per item what the bindings
# generator will read; then compiles the same crate with its mistakes to show
# how rustc reports them. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=ensure-tools.sh
source "$root/scripts/ensure-tools.sh"
ensure_tools

demo=$root/examples/bindings_demo
out=$demo/target/demo
mkdir -p "$out"
cd "$demo"

echo "== compiling examples/bindings_demo ($(rustc --version))"
cargo build --quiet
# The expanded crate shows the documentation strings the compiler recorded.
RUSTC_BOOTSTRAP=1 cargo rustc --quiet --lib -- -Zunpretty=expanded >"$out/expanded.rs"
rustc --edition 2021 -O "$root/tools/annotation_report.rs" -o "$out/annotation_report"
echo
echo "== what Sulnor reads from each annotated item of src/lib.rs"
"$out/annotation_report" src/lib.rs "$out/expanded.rs"

echo
echo "== the mistakes of src/mistakes.rs, as rustc reports them"
if cargo build --quiet --features mistakes 2>"$out/mistakes.txt"; then
  echo "the mistakes compiled without an error" >&2
  exit 1
fi
cat "$out/mistakes.txt"
