#!/usr/bin/env python3
"""Checks that the syn-based comparator expands as the annotations must:
`-Zunpretty=expanded` of a small `many` (all nine annotations, valid
arguments) and of `many-errors` (every error class; each item must come back
unchanged after its errors) is identical to that of the hand-expanded
sources, and both report the same errors in the same order. The one wording
allowed to differ is syn 1's: "expected identifier" where a keyword stands,
without naming the keyword.

Builds the comparator with Debian's packaged crates, in a cargo home below
the scratch folder, installing those missing with apt-get when run as root
(`librust-syn-dev` and what it needs); the test command, which has no
registry, does not run this.

Usage: python3 bench/syn_based/check.py [--work DIR]
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

COMPARATOR = Path(__file__).resolve().parent
BENCH = COMPARATOR.parent
sys.path.insert(0, str(BENCH))
# Leave no bytecode folder in the source tree.
sys.dont_write_bytecode = True

import build_cost  # noqa: E402
import builds  # noqa: E402
import cargo_homes  # noqa: E402
import generate  # noqa: E402
import run  # noqa: E402

ITEMS = 18
# What the generated sources leave out: a repeated `include_path`, and values
# with escapes and in raw strings, decoded.
REPEATED = (r'''#[sulnor_annotate::cpp_specialization(
    include_path = "<a>", cpp_type = "V<\x41>", include_path = r"<b\c>",
)]
pub type V = i32;
''', r'''#[doc = "SULNOR_ANNOTATE: include_path=<a>"]
#[doc = "SULNOR_ANNOTATE: cpp_type=V<A>"]
#[doc = "SULNOR_ANNOTATE: include_path=<b\\c>"]
#[doc = "SULNOR_ANNOTATE: specializes_cpp_type="]
pub type V = i32;
''')
FOUND_KEYWORD = re.compile(r"^(error: expected identifier), found keyword `[^`]*`$")


def expansion(toolchain, source, library):
    """(the expanded source, the error lines) of `source` compiled with the
    comparator as `sulnor_annotate`."""
    command = [toolchain.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name",
               "bench", "-Zunpretty=expanded", "--extern", f"sulnor_annotate={library}",
               str(source)]
    result = subprocess.run(command, env=dict(toolchain.env, RUSTC_BOOTSTRAP="1"),
                            capture_output=True, text=True)
    errors = [line for line in result.stderr.splitlines()
              if line.startswith("error") and not line.startswith("error: aborting")]
    return result.stdout, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", type=Path, default=Path("/tmp/sulnor-syn-based-check"),
                        help="scratch folder (cargo home, copy, target folder, sources)")
    work = parser.parse_args().work.resolve()
    (work / "src").mkdir(parents=True, exist_ok=True)
    missing = build_cost.ensure_debian_crates(build_cost.needed_crates(COMPARATOR))
    if missing:
        raise SystemExit(missing)
    toolchain = builds.Toolchain()
    home, reason = cargo_homes.MadeHome((cargo_homes.DEBIAN_REGISTRY,)).make(
        "debian", work, BENCH.parent)
    if not home:
        raise SystemExit(f"no cargo home of Debian's crates: {reason}")
    toolchain = toolchain.with_cargo_home(home)
    # A copy, so that no lock file appears in the tree.
    crate = work / "syn_based"
    builds.copy_package(COMPARATOR, crate)
    library, _, _ = run.cargo_build(toolchain, crate / "Cargo.toml", work / "target", True)
    failures = []
    cases = {scenario: [generate.generate(scenario, variant, ITEMS)
                        for variant in ("annotated", "expanded")]
             for scenario in ("many", "many-errors")}
    cases["repeated"] = REPEATED
    for scenario, texts in cases.items():
        results = []
        for variant, text in zip(("annotated", "expanded"), texts):
            source = work / "src" / f"{scenario}-{variant}.rs"
            source.write_text(text)
            results.append(expansion(toolchain, source, library))
        (annotated, annotated_errors), (expanded, expanded_errors) = results
        expanded_errors = [FOUND_KEYWORD.sub(r"\1", line) for line in expanded_errors]
        if annotated != expanded:
            failures.append(f"{scenario}: the expansion differs from the hand-expanded source")
        if annotated_errors != expanded_errors:
            failures.append(f"{scenario}: errors {annotated_errors}, expected {expanded_errors}")
        print(f"{scenario}: {len(annotated_errors)} errors, expansion "
              f"{'identical' if annotated == expanded else 'different'}")
    if failures:
        raise SystemExit("\n".join(failures))
    print("the syn-based comparator expands as the annotations must")
    return 0


if __name__ == "__main__":
    sys.exit(main())
