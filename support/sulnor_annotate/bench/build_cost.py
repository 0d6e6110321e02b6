#!/usr/bin/env python3
"""The builds a user waits for, compared between trees of the library in one
run.

Measures, each build on two pinned cores with -j2:
  own-release  the library's own build in a lone dependent that uses only the
               library: `cargo clean -p sulnor_annotate --release`, then
               `cargo build --release` (cc stays built);
  own-dev      the same in the dev profile (`cargo build`);
  dependent    the whole clean build of that dependent (target folder
               removed: cc, the build script, the C++ core, the adapter), dev
               profile;
  serde        the clean dev build of a crate that derives with serde and puts
               three annotations on its items, and of the same crate without
               the library and the annotations; what the library adds is the
               difference, round by round.

Every round runs each measure for every tree, the trees' order reversed every
other round; a first, untimed round builds what the rebuilds start from and
checks every build. CPU is user + sys of cargo and every process below it.
Figures are medians over the rounds; a tree's ratio is the median of its
per-round ratios to the reference tree, their range beside it. The dependents
build the library as they would get it from a registry: not incrementally.
Prints a markdown table per measure (also to --output, if given) and keeps
every round's figures in WORK/timings.json.

Trees: --reference REV exports a revision of this repository; --tree
NAME=PATH (a crate folder or a repository root) adds one, repeatable; with
no --tree, the working tree this script is in is added. The reference is the
--reference tree, else the first one.

Usage: python3 bench/build_cost.py --reference REV [options]   (see --help)
"""

import argparse
import datetime
import io
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tarfile
import time
import tomllib
from pathlib import Path

BENCH = Path(__file__).resolve().parent
CRATE = BENCH.parent
sys.path.insert(0, str(BENCH))
# Leave no bytecode folder in the source tree.
sys.dont_write_bytecode = True

import builds  # noqa: E402

MEASURES = {
    "own-release": "Own build, release (`cargo clean -p sulnor_annotate --release` + "
                   "`cargo build --release`, cc built)",
    "own-dev": "Own build, dev profile (`cargo clean -p sulnor_annotate` + `cargo build`, "
               "cc built)",
    "dependent": "Whole clean build of a lone dependent (dev profile, target folder removed, "
                 "cc included)",
    "serde": "A serde-derive crate's clean build (dev profile, target folder removed)",
}
WITHOUT = "without the library"
# A registry dependency is never built incrementally; a path dependency is,
# unless told otherwise.
AS_REGISTRY_DEPENDENCY = "[profile.dev.package.sulnor_annotate]\nincremental = false\n"
SERDE_DEPENDENCY = 'serde = { version = "1", features = ["derive"] }'
SERDE_PACKAGES = ("librust-serde-dev", "librust-serde-derive-dev")
ANNOTATION = "#[sulnor_annotate::"
SERDE_SOURCE = """use serde::{Deserialize, Serialize};

#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "::shapes::Point", include_path = "shapes.h")]
#[derive(Clone, Copy, Debug, Deserialize, PartialEq, Serialize)]
#[repr(C)]
pub struct Point {
    pub x: f64,
    pub y: f64,
}

#[sulnor_annotate::cpp_thread_safe]
#[derive(Clone, Debug, Deserialize, Serialize)]
pub struct Shape {
    pub name: String,
    pub points: Vec<Point>,
    pub fill: Fill,
}

#[derive(Clone, Debug, Deserialize, Serialize)]
pub enum Fill {
    Empty,
    Solid { colour: u32 },
    Pattern(String),
}

#[sulnor_annotate::cpp_name("ShapeArea")]
pub fn area(shape: &Shape) -> f64 {
    let points = &shape.points;
    let twice: f64 = (0..points.len())
        .map(|i| {
            let (a, b) = (points[i], points[(i + 1) % points.len()]);
            a.x * b.y - b.x * a.y
        })
        .sum();
    twice.abs() / 2.0
}
"""


def log(message):
    print(message, file=sys.stderr, flush=True)


def git(*arguments, cwd=CRATE):
    return subprocess.run(["git", *arguments], cwd=cwd, check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def serde_source(annotated):
    if annotated:
        return SERDE_SOURCE
    return "".join(line for line in SERDE_SOURCE.splitlines(keepends=True)
                   if not line.startswith(ANNOTATION))


def path_dependency(crate):
    return f'sulnor_annotate = {{ path = "{crate}" }}'


class Tree:
    """A snapshot of one tree's package and the dependents that build it,
    each with target folders of its own, below `work`/trees/NAME."""

    def __init__(self, name, origin, crate, work):
        self.name, self.origin = name, origin
        root = work / "trees" / name
        self.crate = root / "sulnor_annotate"
        builds.copy_package(crate, self.crate)
        self.user = root / "user" / "Cargo.toml"
        builds.write_crate(self.user.parent, "sulnor_bench_user", path_dependency(self.crate),
                           builds.USER_SOURCE, AS_REGISTRY_DEPENDENCY)
        self.serde = root / "serde" / "Cargo.toml"
        builds.write_crate(self.serde.parent, "sulnor_bench_serde",
                           f"{SERDE_DEPENDENCY}\n{path_dependency(self.crate)}",
                           serde_source(True), AS_REGISTRY_DEPENDENCY)
        self.dev_target, self.release_target = root / "target-dev", root / "target-release"
        self.serde_target = root / "target-serde"


def crate_of(path):
    """The package folder at `path`, or below it where a repository root
    keeps it."""
    for folder in (path, path / git("rev-parse", "--show-prefix")):
        manifest = folder / "Cargo.toml"
        if manifest.is_file() and tomllib.loads(manifest.read_text()).get(
                "package", {}).get("name") == builds.PACKAGE:
            return folder.resolve()
    raise SystemExit(f"{path}: neither the {builds.PACKAGE} package nor a repository root "
                     "holding it")


def describe_path(crate):
    """Where a tree comes from: its folder and, in a git checkout, its commit
    and whether what the package ships differs from it."""
    try:
        commit = git("rev-parse", "--short", "HEAD", cwd=crate)
        dirty = git("status", "--porcelain", "--", *builds.shipped(crate), cwd=crate)
    except (subprocess.CalledProcessError, FileNotFoundError):
        return str(crate)
    return f"{crate} (at {commit}{', with changes' if dirty else ''})"


def export_revision(revision, work):
    """(short hash, full hash, package folder) of `revision` of this
    repository, exported with `git archive` below `work`/exports."""
    commit = git("rev-parse", "--verify", f"{revision}^{{commit}}")
    short = git("rev-parse", "--short", commit)
    # The package's folder of that commit, at the archive's top.
    package = f"{commit}:{git('rev-parse', '--show-prefix')}"
    archive = subprocess.run(["git", "archive", "--format=tar", package], check=True,
                             cwd=git("rev-parse", "--show-toplevel"),
                             stdout=subprocess.PIPE).stdout
    destination = work / "exports" / short
    shutil.rmtree(destination, ignore_errors=True)
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        tar.extractall(destination, filter="data")
    return short, commit, destination


def make_trees(args):
    trees = []
    if args.reference:
        short, commit, crate = export_revision(args.reference, args.work)
        trees.append(Tree(short, f"revision {args.reference} ({commit})", crate, args.work))
    for given in args.tree or [f"working={CRATE}"]:
        name, _, path = given.partition("=")
        if not re.fullmatch(r"[A-Za-z0-9._-]+", name) or not path:
            raise SystemExit(f"--tree {given!r}: give NAME=PATH, NAME of letters, digits, . _ -")
        crate = crate_of(Path(path).expanduser())
        trees.append(Tree(name, describe_path(crate), crate, args.work))
    names = [tree.name for tree in trees]
    if len(set(names)) != len(names):
        raise SystemExit(f"two trees of one name: {', '.join(names)}")
    return trees


def ensure_serde(toolchain, manifest):
    """None when serde resolves for `manifest`, after installing Debian's
    packaged crates if it did not and this runs as root; otherwise why the
    serde measure is left out."""

    def resolves():
        return subprocess.run(["cargo", "generate-lockfile", "--manifest-path", str(manifest)],
                              env=toolchain.env, capture_output=True).returncode == 0

    if resolves():
        return None
    install = f"apt-get install {' '.join(SERDE_PACKAGES)}"
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        return f"serde does not resolve for cargo; install its crates as root: `{install}`"
    log(f"serde does not resolve for cargo: {install}")
    result = subprocess.run(["apt-get", "install", "-y", *SERDE_PACKAGES],
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode:
        return f"`{install}` failed: {result.stderr.strip()[-500:]}"
    return None if resolves() else f"serde does not resolve for cargo even after `{install}`"


def round_plan(toolchain, cores, trees, without, measures):
    """{measure: [(entry, build returning its Timing)]} in the order of one
    round; `without` is the serde crate without the library (or None)."""

    def dependent(tree):
        return lambda: builds.clean_build(toolchain, tree.user, tree.dev_target, False, cores)

    def own(tree, release):
        target = tree.release_target if release else tree.dev_target
        return lambda: builds.rebuild_package(toolchain, tree.user, target, release, cores)

    def serde(manifest, target):
        return lambda: builds.clean_build(toolchain, manifest, target, False, cores)

    plan = {}
    for measure in measures:
        if measure == "serde":
            plan[measure] = [(WITHOUT, serde(without, without.parent / "target"))]
            plan[measure] += [(tree.name, serde(tree.serde, tree.serde_target)) for tree in trees]
        else:
            plan[measure] = [(tree.name, dependent(tree) if measure == "dependent"
                              else own(tree, measure == "own-release")) for tree in trees]
    return plan


def run_rounds(plan, rounds):
    """{measure: {entry: [Timing per round]}} and the seconds of each timed
    round, after one untimed round."""
    timings = {measure: {entry: [] for entry, _ in entries} for measure, entries in plan.items()}
    durations = []
    for number in range(rounds + 1):
        start = time.perf_counter()
        for measure, entries in plan.items():
            for entry, build in (entries if number % 2 else entries[::-1]):
                timing = build()
                if number:
                    timings[measure][entry].append(timing)
        elapsed = time.perf_counter() - start
        log(f"round {number}/{rounds}{' (untimed)' if not number else ''}: {elapsed:.0f} s")
        if number:
            durations.append(elapsed)
    return timings, durations


def median_of(timings, field):
    return statistics.median(getattr(timing, field) for timing in timings)


def ratio_cells(values, reference):
    """The median of the per-round ratios of `values` to `reference`, and
    their range."""
    ratios = [value / base for value, base in zip(values, reference)]
    return f"{statistics.median(ratios):.3f}", f"{min(ratios):.3f}–{max(ratios):.3f}"


def build_table(title, entries, reference):
    """A measure's table: medians per tree, ratios to the reference tree."""
    lines = [f"### {title}", "", "| tree | CPU (s) | wall (s) | CPU ratio | CPU ratio per round "
             "| wall ratio | wall ratio per round |", "|---|---|---|---|---|---|---|"]
    for name, timings in entries.items():
        cells = [f"{median_of(timings, 'cpu'):.2f}", f"{median_of(timings, 'wall'):.2f}"]
        for field in ("cpu", "wall"):
            if name == reference:
                cells += ["reference", ""]
            else:
                cells += ratio_cells([getattr(t, field) for t in timings],
                                     [getattr(t, field) for t in entries[reference]])
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    return lines + [""]


def serde_table(title, entries, reference):
    """The serde graph's table: each build's medians, and per tree what the
    library adds (with − without, round by round) and its ratio to what the
    reference tree's adds."""
    added = {name: {field: [getattr(w, field) - getattr(o, field)
                            for w, o in zip(timings, entries[WITHOUT])]
                    for field in ("cpu", "wall")}
             for name, timings in entries.items() if name != WITHOUT}
    lines = [f"### {title}", "", "| graph | CPU (s) | wall (s) | CPU added (s) | wall added (s) "
             "| CPU added, ratio | CPU added, ratio per round | wall added, ratio |",
             "|---|---|---|---|---|---|---|---|"]
    for name, timings in entries.items():
        cells = [f"{median_of(timings, 'cpu'):.2f}", f"{median_of(timings, 'wall'):.2f}"]
        if name == WITHOUT:
            cells += ["—"] * 5
        else:
            cpu, wall = (statistics.median(added[name][field]) for field in ("cpu", "wall"))
            cells += [f"{cpu:+.2f}", f"{wall:+.2f}"]
            if name == reference:
                cells += ["reference", "", "reference"]
            else:
                base = {field: statistics.median(added[reference][field])
                        for field in ("cpu", "wall")}
                cells += [f"{cpu / base['cpu']:.3f}",
                          ratio_cells(added[name]["cpu"], added[reference]["cpu"])[1],
                          f"{wall / base['wall']:.3f}"]
        lines.append(f"| {name if name == WITHOUT else 'with ' + name} | "
                     + " | ".join(cells) + " |")
    return lines + [""]


def format_results(args, toolchain, trees, timings, durations, skipped, load):
    lines = [f"Build cost, {datetime.date.today()}: {toolchain.version}, every build "
             f"`taskset -c {args.cores}` with `-j2`; {args.rounds} alternating rounds of "
             f"{statistics.median(durations):.0f} s (median), after one untimed; load average "
             f"{load[0]:.1f} at the start, {os.getloadavg()[0]:.1f} at the end.", "",
             "| tree | from |", "|---|---|"]
    lines += [f"| {tree.name}{' (reference)' if tree is trees[0] else ''} | {tree.origin} |"
              for tree in trees]
    lines.append("")
    for measure, entries in timings.items():
        table = serde_table if measure == "serde" else build_table
        lines += table(MEASURES[measure], entries, trees[0].name)
    if skipped:
        lines += [f"### {MEASURES['serde']}", "", f"Left out: {skipped}.", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", metavar="REV",
                        help="a revision of this repository to export as the reference tree")
    parser.add_argument("--tree", action="append", metavar="NAME=PATH",
                        help="a tree to measure: a crate folder or a repository root")
    parser.add_argument("--rounds", type=int, default=5, help="timed rounds")
    parser.add_argument("--cores", type=builds.parse_cores, default=builds.DEFAULT_CORES,
                        help="the two cores every build runs on (A,B)")
    parser.add_argument("--measures", default=",".join(MEASURES),
                        help="comma-separated measures to run")
    parser.add_argument("--work", type=Path, default=Path("/tmp/sulnor-build-cost"),
                        help="scratch folder (snapshots, dependents, target folders)")
    parser.add_argument("--output", type=Path, help="also write the tables to this file")
    args = parser.parse_args()
    measures = [m for m in args.measures.split(",") if m]
    unknown = set(measures) - set(MEASURES)
    if unknown:
        parser.error(f"unknown measures: {', '.join(sorted(unknown))}")
    if args.rounds < 1:
        parser.error("--rounds: at least one")
    args.work = args.work.resolve()
    args.work.mkdir(parents=True, exist_ok=True)

    load = os.getloadavg()
    toolchain = builds.Toolchain()
    log(toolchain.version)
    trees = make_trees(args)
    without = skipped = None
    if "serde" in measures:
        without = args.work / "serde-without" / "Cargo.toml"
        builds.write_crate(without.parent, "sulnor_bench_serde", SERDE_DEPENDENCY,
                           serde_source(False))
        skipped = ensure_serde(toolchain, without)
        if skipped:
            log(f"serde measure left out: {skipped}")
            measures.remove("serde")
    plan = round_plan(toolchain, args.cores, trees, without, measures)
    timings, durations = run_rounds(plan, args.rounds)
    results = format_results(args, toolchain, trees, timings, durations, skipped, load)
    if args.output:
        args.output.write_text(results + "\n")
    # Every round's figures, for a look at the spread.
    (args.work / "timings.json").write_text(json.dumps(
        {measure: {entry: [timing._asdict() for timing in values]
                   for entry, values in entries.items()}
         for measure, entries in timings.items()}, indent=1) + "\n")
    print(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
