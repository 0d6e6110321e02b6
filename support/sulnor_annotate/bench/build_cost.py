#!/usr/bin/env python3
"""The builds a user waits for, compared between trees of the library in one
run.

Measures, each build on two pinned cores with -j2:
  own-release  the library's own build in a lone dependent that uses only the
               library: `cargo clean -p sulnor_annotate --release`, then
               `cargo build --release` (the library's own dependencies, if it
               has any, stay built);
  own-dev      the same in the dev profile (`cargo build`);
  dependent    the whole clean build of that dependent (target folder
               removed: the library's dependencies, if any, its build script,
               the C++ core, the adapter), dev profile;
  serde        the clean dev build of a crate that derives with serde and puts
               three annotations on its items, and of the same crate without
               the library and the annotations; what the library adds is the
               difference, round by round;
  script       the compile of the library's build script (build.rs with its
               build module) alone: the very rustc command cargo runs for it
               in the lone dependent's dev build, as `cargo build -vv` shows
               it with the environment cargo gives it, run again into a
               scratch folder (its output folder removed first).

Every round runs each measure for every tree, the trees' order reversed every
other round; a first, untimed round builds what the rebuilds start from and
checks every build. CPU is user + sys of cargo and every process below it.
Each build's figures are medians over the rounds. A tree's ratio to a
reference tree is the median of the per-round ratios, their range beside it;
for serde, the ratio of what the library adds, round by round. The
dependents build the library as they would get it from a registry: not
incrementally. Prints a markdown table per measure (also to --output, if
given) and keeps every round's figures in WORK/timings.json.

Trees: `--tree [NAME=]TREE[@HOME]`, repeatable, adds one; TREE is a folder
(a crate folder or a repository root) or a revision of this repository
(exported with git archive); NAME may be left out for a revision, which is
then named by its short hash (and `-HOME` for a HOME other than `debian`).
`--reference`, in the same form and repeatable, adds a reference tree: every
tree is compared with each reference listed before it, the references first
in their order. With no --tree, this script's working tree is added as
`working`; with no --reference, the first tree is the reference.

Cargo homes: every cargo runs with CARGO_HOME set to the tree's HOME, so the
user's own cargo configuration takes no part. Known without an option:
`debian` (the default), whose crates-io is Debian's packaged crates
(/usr/share/cargo/registry, from the librust-*-dev packages), and `newer-cc`,
the same with the crates of ../shared/crates beside the repository (a newer
cc and its dependencies) hiding Debian's of the same names; a tree whose home
cannot be made is skipped, and the tables say so. `--crates NAME=DIR[:DIR...]`
defines a home of the same kind (a crate of a later folder hides every version
of it in the earlier ones), `--cargo-home NAME=PATH` names a cargo home
folder to use as it is. Debian's packages of what the trees and the serde
measure need are installed with apt-get when a home takes Debian's crates and
this runs as root.

Usage: python3 bench/build_cost.py --reference REV [options]   (see --help)
       python3 bench/build_cost.py --self-test   (the doctests of the runner)
"""

import argparse
import contextlib
import datetime
import doctest
import io
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time
import tomllib
from pathlib import Path
from typing import NamedTuple

BENCH = Path(__file__).resolve().parent
CRATE = BENCH.parent
sys.path.insert(0, str(BENCH))
# Leave no bytecode folder in the source tree.
sys.dont_write_bytecode = True

import builds  # noqa: E402
import cargo_homes  # noqa: E402
from builds import Timing  # noqa: E402

MEASURES = {
    "own-release": "Own build, release (`cargo clean -p sulnor_annotate --release` + "
                   "`cargo build --release`, the library's dependencies kept)",
    "own-dev": "Own build, dev profile (`cargo clean -p sulnor_annotate` + `cargo build`, "
               "the library's dependencies kept)",
    "dependent": "Whole clean build of a lone dependent (dev profile, target folder removed, "
                 "the library's dependencies included)",
    "serde": "A serde-derive crate's clean build (dev profile, target folder removed)",
    "script": "The build script's compile (`build.rs` with its build module), the rustc "
              "command cargo runs for it in the lone dependent's dev build",
}
WITHOUT = "without the library"
USER_CRATE, SERDE_CRATE = "sulnor_bench_user", "sulnor_bench_serde"
# A registry dependency is never built incrementally; a path dependency is,
# unless told otherwise.
AS_REGISTRY_DEPENDENCY = "[profile.dev.package.sulnor_annotate]\nincremental = false\n"
SERDE_DEPENDENCY = 'serde = { version = "1", features = ["derive"] }'
# What the serde measure resolves beyond the library's own dependencies.
SERDE_CRATES = ("serde", "serde_derive")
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


class TreeArgument(NamedTuple):
    name: str  # empty: named after its revision, or `working`
    tree: str
    home: str


def parse_tree(text):
    """A `[NAME=]TREE[@HOME]` argument: the text after the last @, when it is
    a name, names the cargo home.

    >>> parse_tree("before=01871da@newer-cc")
    TreeArgument(name='before', tree='01871da', home='newer-cc')
    >>> parse_tree("HEAD@{1}")
    TreeArgument(name='', tree='HEAD@{1}', home='debian')
    >>> parse_tree("a b=01871da")
    Traceback (most recent call last):
    ValueError: 'a b=01871da': NAME of letters, digits, . _ -
    """
    name, equals, rest = text.partition("=")
    if not equals:
        name, rest = "", text
    elif not cargo_homes.is_name(name):
        raise ValueError(f"{text!r}: NAME of {cargo_homes.NAME_CHARACTERS}")
    tree, at, home = rest.rpartition("@")
    if not (at and tree and cargo_homes.is_name(home)):
        tree, home = rest, cargo_homes.DEFAULT
    return TreeArgument(name, tree, home)


def arrange(references, trees):
    """[(tree, whether a reference)] in the order of the tables: the
    references first, in their order; with none given, the first tree is
    the reference.

    >>> arrange(["r1", "r2"], ["a", "b"])
    [('r1', True), ('r2', True), ('a', False), ('b', False)]
    >>> arrange([], ["a", "b"])
    [('a', True), ('b', False)]
    """
    if not references:
        references, trees = trees[:1], trees[1:]
    return [(tree, True) for tree in references] + [(tree, False) for tree in trees]


def default_name(base, home):
    """A tree's name when its argument gives none.

    >>> default_name("01871da", "debian"), default_name("01871da", "newer-cc")
    ('01871da', '01871da-newer-cc')
    """
    return base if home == cargo_homes.DEFAULT else f"{base}-{home}"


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


def describe_folder(crate):
    """Where a tree in a folder comes from, without the folder's path (the
    tables end up in a README): in a git checkout, its commit and whether
    what the package ships differs from it."""
    kind = "this working tree" if crate == CRATE else "a folder"
    try:
        commit = git("rev-parse", "--short", "HEAD", cwd=crate)
        dirty = git("status", "--porcelain", "--", *builds.shipped(crate), cwd=crate)
    except (subprocess.CalledProcessError, FileNotFoundError):
        return f"{kind}, not in git"
    return f"{kind} at {commit}{', with changes' if dirty else ''}"


def commit_of(revision):
    """The full hash of `revision` of this repository, or None."""
    result = subprocess.run(["git", "rev-parse", "--verify", "--quiet", f"{revision}^{{commit}}"],
                            cwd=CRATE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def export_revision(commit, work):
    """The package folder of `commit` of this repository, exported with
    `git archive` below `work`/exports."""
    # The package's folder of that commit, at the archive's top.
    package = f"{commit}:{git('rev-parse', '--show-prefix')}"
    archive = subprocess.run(["git", "archive", "--format=tar", package], check=True,
                             cwd=git("rev-parse", "--show-toplevel"),
                             stdout=subprocess.PIPE).stdout
    destination = work / "exports" / commit
    shutil.rmtree(destination, ignore_errors=True)
    destination.mkdir(parents=True)
    # tar, not tarfile: Python 3.11 before 3.11.4 (Debian's) has no
    # extraction filters.
    subprocess.run(["tar", "-x", "-C", str(destination)], input=archive, check=True)
    return destination


class Source(NamedTuple):
    name: str
    crate: Path
    origin: str


def find_source(argument, work):
    """The package a tree argument names: a folder, else a revision."""
    path, commit = Path(argument.tree).expanduser(), commit_of(argument.tree)
    if path.exists() and commit:
        raise SystemExit(f"{argument.tree!r} is both a folder and a revision: write ./FOLDER "
                         "or REV^{commit}")
    if path.exists():
        crate = crate_of(path)
        if not argument.name and crate != CRATE:
            raise SystemExit(f"{argument.tree!r}: a folder's tree needs NAME=")
        name = argument.name or default_name("working", argument.home)
        log(f"tree {name}: {crate}")
        return Source(name, crate, describe_folder(crate))
    if commit:
        short = git("rev-parse", "--short", commit)
        return Source(argument.name or default_name(short, argument.home),
                      export_revision(commit, work), f"revision {short} ({commit})")
    raise SystemExit(f"{argument.tree!r}: neither a folder nor a revision of this repository")


def needed_crates(crate):
    """The names of the dependencies and build-dependencies of the package
    at `crate`."""
    manifest = tomllib.loads((crate / "Cargo.toml").read_text())
    return [name for section in ("dependencies", "build-dependencies")
            for name in manifest.get(section, {})]


def ensure_debian_crates(crates):
    """None when Debian's packages of `crates` are installed, after
    installing those missing if this runs as root; otherwise what is
    missing."""
    if not shutil.which("dpkg-query"):
        return "Debian's crates cannot be checked: no dpkg-query"
    missing = [package for package in cargo_homes.debian_packages(crates)
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                 capture_output=True, text=True).stdout != "install ok installed"]
    if not missing:
        return None
    install = f"apt-get install {' '.join(missing)}"
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        return f"Debian's crates are missing; install them as root: `{install}`"
    log(f"Debian's crates are missing: {install}")
    # Waiting for another apt run to finish instead of failing at once.
    result = subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y",
                             *missing],
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return f"`{install}` failed: {result.stderr.strip()[-500:]}" if result.returncode else None


def resolve(toolchain, manifest):
    """None once cargo has written `manifest`'s lock file, else cargo's
    error."""
    result = subprocess.run([toolchain.cargo, "generate-lockfile", "--manifest-path",
                             str(manifest)], env=toolchain.env, capture_output=True, text=True)
    return result.stderr.strip()[-2000:] if result.returncode else None


def locked_packages(lock, own):
    """The packages of a lock file's text, but those named in `own`.

    >>> locked_packages('version = 3\\n\\n[[package]]\\nname = "cc"\\nversion = "1.2.62"\\n'
    ...                 '\\n[[package]]\\nname = "user"\\nversion = "0.0.0"\\n', {"user"})
    ['cc 1.2.62']
    """
    return [f"{package['name']} {package['version']}"
            for package in tomllib.loads(lock).get("package", []) if package["name"] not in own]


class Tree:
    """A snapshot of one tree's package and the dependents that build it,
    each with target folders of its own, below `work`/trees/NAME, built with
    `toolchain` in the tree's cargo home."""

    def __init__(self, source, home, toolchain, work):
        self.name, self.origin, self.home = source.name, source.origin, home
        self.toolchain = toolchain
        root = work / "trees" / self.name
        # No lock file or build of another run, maybe of another cargo home.
        shutil.rmtree(root, ignore_errors=True)
        self.crate = root / "sulnor_annotate"
        builds.copy_package(source.crate, self.crate)
        self.user = root / "user" / "Cargo.toml"
        builds.write_crate(self.user.parent, USER_CRATE, path_dependency(self.crate),
                           builds.USER_SOURCE, AS_REGISTRY_DEPENDENCY)
        self.serde = root / "serde" / "Cargo.toml"
        builds.write_crate(self.serde.parent, SERDE_CRATE,
                           f"{SERDE_DEPENDENCY}\n{path_dependency(self.crate)}",
                           serde_source(True), AS_REGISTRY_DEPENDENCY)
        self.dev_target, self.release_target = root / "target-dev", root / "target-release"
        self.serde_target = root / "target-serde"
        # The dev build that shows the build script's compile, and the
        # folder that compile writes to when it runs again.
        self.script_target, self.script_out = root / "target-script", root / "script-out"
        self.dependencies = self._resolve_dependent()

    def _resolve_dependent(self):
        """What the library's dependencies resolved to, as the lone
        dependent's lock file names them."""
        error = resolve(self.toolchain, self.user)
        if error:
            raise SystemExit(f"tree {self.name}: its dependent does not resolve in the cargo "
                             f"home {self.home}:\n{error}")
        lock = (self.user.parent / "Cargo.lock").read_text()
        return ", ".join(locked_packages(lock, {builds.PACKAGE, USER_CRATE})) or "none"


def prepare_serde(trees, work):
    """(the serde crate without the library, resolved in the first tree's
    cargo home, None), or (None, why the serde measure is left out) when a
    serde crate does not resolve."""
    without = work / "serde-without" / "Cargo.toml"
    shutil.rmtree(without.parent, ignore_errors=True)
    builds.write_crate(without.parent, SERDE_CRATE, SERDE_DEPENDENCY, serde_source(False))
    for toolchain, manifest, what in [(trees[0].toolchain, without, WITHOUT)] + [
            (tree.toolchain, tree.serde, f"with {tree.name}") for tree in trees]:
        error = resolve(toolchain, manifest)
        if error:
            return None, f"the serde crate {what} does not resolve: {' '.join(error.split())}"
    return without, None


class Compile(NamedTuple):
    env: dict  # what cargo sets for the command, beyond its own environment
    argv: list


def script_compile(cargo_output, out_dir):
    """The compile of the library's build script in the output of `cargo
    build -vv` (the variables cargo sets and the rustc command line), its
    `--out-dir` made `out_dir`; None when cargo compiled no build script of
    the library. A quoted value may span lines.

    >>> output = (
    ...     "   Compiling proc-macro2 v1.0.47\\n"
    ...     "     Running `CARGO_PKG_NAME=proc-macro2 /r/rustc --crate-name build_script_build "
    ...     "--out-dir /t/build/p-1`\\n"
    ...     "     Running `CARGO_PKG_DESCRIPTION='Two\\nlines.' CARGO_PKG_NAME=sulnor_annotate "
    ...     "/r/rustc --crate-name build_script_build --edition=2021 /c/build.rs "
    ...     "--check-cfg 'cfg(docsrs,test)' --out-dir /t/build/s-1 -L dependency=/t/deps`\\n"
    ...     "     Running `CARGO_PKG_NAME=sulnor_annotate /t/build/s-1/build-script-build`\\n")
    >>> compile = script_compile(output, "/w/out")
    >>> compile.env
    {'CARGO_PKG_DESCRIPTION': 'Two\\nlines.', 'CARGO_PKG_NAME': 'sulnor_annotate'}
    >>> print(shlex.join(compile.argv))
    /r/rustc --crate-name build_script_build --edition=2021 /c/build.rs --check-cfg 'cfg(docsrs,test)' --out-dir /w/out -L dependency=/t/deps
    >>> script_compile(output.replace("=sulnor_annotate", "=other"), "/w/out") is None
    True
    """
    for line in re.findall(r"^ +Running `(.*?)`$", cargo_output, re.MULTILINE | re.DOTALL):
        words = shlex.split(line)
        assignments = 0
        while re.match(r"[A-Za-z_][A-Za-z0-9_]*=", words[assignments]):
            assignments += 1
        env = dict(word.split("=", 1) for word in words[:assignments])
        argv = words[assignments:]
        crate = argv[argv.index("--crate-name") + 1] if "--crate-name" in argv else None
        if env.get("CARGO_PKG_NAME") == builds.PACKAGE and crate == "build_script_build":
            out = argv.index("--out-dir") + 1
            return Compile(env, argv[:out] + [str(out_dir)] + argv[out + 1:])
    return None


def prepare_scripts(trees):
    """{tree name: its build script's compile} for the trees whose lone
    dependent's dev build compiles one, read from a `cargo build -vv` in a
    target folder of their own; notes: how it runs, and each tree left
    out."""
    compiles = {}
    notes = [f"{MEASURES['script']}: rustc alone on the same two cores, given no jobserver "
             "(no `-j2`)."]
    for tree in trees:
        shutil.rmtree(tree.script_target, ignore_errors=True)
        result = subprocess.run([*builds.cargo_command(tree.toolchain, "build", tree.user,
                                                       tree.script_target, False), "-vv"],
                                env=tree.toolchain.env, capture_output=True, text=True)
        if result.returncode:
            raise SystemExit(f"tree {tree.name}: its dependent does not build:\n"
                             f"{result.stderr[-4000:]}")
        compile = script_compile(result.stderr, tree.script_out)
        if compile:
            log(f"tree {tree.name}: the build script's compile: {shlex.join(compile.argv)}")
            compiles[tree.name] = compile
        else:
            notes.append(f"{MEASURES['script']}: {tree.name} left out, its package has no "
                         "build script.")
    return compiles, notes


def round_plan(cores, trees, without, measures, scripts=None):
    """{measure: [(entry, build returning its Timing)]} in the order of one
    round; `without` is the serde crate without the library (or None),
    `scripts` each tree's build script's compile (see prepare_scripts)."""

    def dependent(tree):
        return lambda: builds.clean_build(tree.toolchain, tree.user, tree.dev_target, False,
                                          cores)

    def own(tree, release):
        target = tree.release_target if release else tree.dev_target
        return lambda: builds.rebuild_package(tree.toolchain, tree.user, target, release, cores)

    def serde(toolchain, manifest, target):
        return lambda: builds.clean_build(toolchain, manifest, target, False, cores)

    def script(tree, compile):
        def run():
            shutil.rmtree(tree.script_out, ignore_errors=True)
            tree.script_out.mkdir(parents=True)
            return builds.timed(["taskset", "-c", cores, *compile.argv],
                                dict(tree.toolchain.env, **compile.env))
        return run

    plan = {}
    for measure in measures:
        if measure == "script":
            plan[measure] = [(tree.name, script(tree, scripts[tree.name])) for tree in trees
                             if tree.name in scripts]
        elif measure == "serde":
            plan[measure] = [(WITHOUT, serde(trees[0].toolchain, without,
                                             without.parent / "target"))]
            plan[measure] += [(tree.name, serde(tree.toolchain, tree.serde, tree.serde_target))
                              for tree in trees]
        else:
            plan[measure] = [(tree.name, dependent(tree) if measure == "dependent"
                              else own(tree, measure == "own-release")) for tree in trees]
    return plan


def run_rounds(plan, rounds, report=log):
    """{measure: {entry: [Timing per timed round]}} and the seconds of each
    timed round. Round 0 is untimed; each round runs every build of the
    plan, in the plan's order in the odd rounds and reversed in the even
    ones.

    >>> calls = []
    >>> def build(entry):
    ...     def run():
    ...         calls.append(entry)
    ...         return Timing(wall=len(calls), cpu=10 * len(calls))
    ...     return run
    >>> plan = {"m": [("a", build("a")), ("b", build("b"))]}
    >>> timings, durations = run_rounds(plan, 2, report=lambda message: None)
    >>> calls
    ['b', 'a', 'a', 'b', 'b', 'a']
    >>> timings["m"]["a"], len(durations)
    ([Timing(wall=3, cpu=30), Timing(wall=6, cpu=60)], 2)
    """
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
        report(f"round {number}/{rounds}{' (untimed)' if not number else ''}: {elapsed:.0f} s")
        if number:
            durations.append(elapsed)
    return timings, durations


def median_of(timings, field):
    return statistics.median(getattr(timing, field) for timing in timings)


def ratio_cells(values, bases):
    """The median of the per-round ratios of `values` to `bases`, and their
    range; "n/a" when a base is not above zero, where a ratio says nothing.

    >>> ratio_cells([3.0, 2.0, 6.0], [2.0, 4.0, 3.0])
    ('1.500', '0.500–2.000')
    >>> ratio_cells([1.0, 2.0], [0.5, 0.0]), ratio_cells([1.0, 2.0], [0.5, -0.1])
    (('n/a', ''), ('n/a', ''))
    """
    if min(bases) <= 0:
        return "n/a", ""
    ratios = [value / base for value, base in zip(values, bases)]
    return f"{statistics.median(ratios):.3f}", f"{min(ratios):.3f}–{max(ratios):.3f}"


def added(with_library, without):
    """Round by round, what the library adds to a build: with − without.

    >>> added([Timing(wall=5.0, cpu=9.0)], [Timing(wall=4.5, cpu=6.0)])
    [Timing(wall=0.5, cpu=3.0)]
    """
    return [Timing(*(w - o for w, o in zip(with_round, without_round)))
            for with_round, without_round in zip(with_library, without)]


def comparisons(names, references):
    """[(name, the references it is compared with)]: every reference
    listed before it.

    >>> comparisons(["r1", "r2", "t"], ["r1", "r2"])
    [('r1', []), ('r2', ['r1']), ('t', ['r1', 'r2'])]
    """
    return [(name, [reference for reference in references if reference in names[:index]])
            for index, name in enumerate(names)]


def rows(lead, tails, is_reference, width):
    """A tree's table rows: its `lead` cells with the first of `tails` (a
    comparison's cells each), then each other tail under empty lead cells;
    with no tail, the rest of the row says whether the tree is a
    reference."""
    tails = tails or [["reference" if is_reference else "—"] + [""] * (width - len(lead) - 1)]
    lines = [lead + tails[0]] + [[""] * len(lead) + tail for tail in tails[1:]]
    return ["| " + " | ".join(cells) + " |" for cells in lines]


def table(title, header, lines):
    head = [f"### {title}", "", "| " + " | ".join(header) + " |",
            "|" + "---|" * len(header)]
    if any(" n/a " in line for line in lines):
        lines = lines + ["", "n/a: the reference's figure was not above zero in every round, "
                             "where a ratio says nothing."]
    return head + lines + [""]


def medians(timings):
    return [f"{median_of(timings, 'cpu'):.2f}", f"{median_of(timings, 'wall'):.2f}"]


def build_table(title, entries, references, entry="tree"):
    """A measure's table: medians per tree (or other `entry`), each tree's
    ratios to the references before it.

    >>> print("\\n".join(build_table("Own", {
    ...     "r": [Timing(wall=2.0, cpu=4.0), Timing(wall=2.0, cpu=2.0)],
    ...     "t": [Timing(wall=1.0, cpu=3.0), Timing(wall=3.0, cpu=1.0)]}, ["r"])))
    ### Own
    <BLANKLINE>
    | tree | CPU (s) | wall (s) | against | CPU ratio | CPU ratio per round | wall ratio | wall ratio per round |
    |---|---|---|---|---|---|---|---|
    | r | 3.00 | 2.00 | reference |  |  |  |  |
    | t | 2.00 | 2.00 | r | 0.625 | 0.500–0.750 | 1.000 | 0.500–1.500 |
    <BLANKLINE>

    A reference that took no CPU in a round leaves its ratios out, and the
    table says why:

    >>> print("\\n".join(build_table("Own", {
    ...     "r": [Timing(wall=2.0, cpu=0.0)], "t": [Timing(wall=1.0, cpu=3.0)]}, ["r"])))
    ### Own
    <BLANKLINE>
    | tree | CPU (s) | wall (s) | against | CPU ratio | CPU ratio per round | wall ratio | wall ratio per round |
    |---|---|---|---|---|---|---|---|
    | r | 0.00 | 2.00 | reference |  |  |  |  |
    | t | 3.00 | 1.00 | r | n/a |  | 0.500 | 0.500–0.500 |
    <BLANKLINE>
    n/a: the reference's figure was not above zero in every round, where a ratio says nothing.
    <BLANKLINE>
    """
    header = [entry, "CPU (s)", "wall (s)", "against", "CPU ratio", "CPU ratio per round",
              "wall ratio", "wall ratio per round"]
    lines = []
    for name, against in comparisons(list(entries), references):
        tails = [[reference, *ratio_cells([t.cpu for t in entries[name]],
                                          [t.cpu for t in entries[reference]]),
                  *ratio_cells([t.wall for t in entries[name]],
                               [t.wall for t in entries[reference]])]
                 for reference in against]
        lines += rows([name, *medians(entries[name])], tails, name in references, len(header))
    return table(title, header, lines)


def serde_table(title, entries, references):
    """The serde graph's table: each build's medians, and per tree what the
    library adds (with − without, round by round) and its ratios to what
    the references before it add.

    >>> print("\\n".join(serde_table("Serde", {
    ...     WITHOUT: [Timing(wall=5.0, cpu=10.0), Timing(wall=5.0, cpu=10.0)],
    ...     "r": [Timing(wall=6.0, cpu=14.0), Timing(wall=6.0, cpu=12.0)],
    ...     "t": [Timing(wall=5.5, cpu=11.0), Timing(wall=6.0, cpu=11.0)]}, ["r"])))
    ### Serde
    <BLANKLINE>
    | graph | CPU (s) | wall (s) | CPU added (s) | wall added (s) | against | CPU added, ratio | CPU added, ratio per round | wall added, ratio | wall added, ratio per round |
    |---|---|---|---|---|---|---|---|---|---|
    | without the library | 10.00 | 5.00 | — | — | — |  |  |  |  |
    | with r | 13.00 | 6.00 | +3.00 | +1.00 | reference |  |  |  |  |
    | with t | 11.00 | 5.75 | +1.00 | +0.75 | r | 0.375 | 0.250–0.500 | 0.750 | 0.500–1.000 |
    <BLANKLINE>
    """
    header = ["graph", "CPU (s)", "wall (s)", "CPU added (s)", "wall added (s)", "against",
              "CPU added, ratio", "CPU added, ratio per round", "wall added, ratio",
              "wall added, ratio per round"]
    lines = rows([WITHOUT, *medians(entries[WITHOUT]), "—", "—"], [], False, len(header))
    increase = {name: added(timings, entries[WITHOUT])
                for name, timings in entries.items() if name != WITHOUT}
    for name, against in comparisons(list(increase), references):
        tails = [[reference, *ratio_cells([t.cpu for t in increase[name]],
                                          [t.cpu for t in increase[reference]]),
                  *ratio_cells([t.wall for t in increase[name]],
                               [t.wall for t in increase[reference]])]
                 for reference in against]
        lead = [f"with {name}", *medians(entries[name]),
                f"{median_of(increase[name], 'cpu'):+.2f}",
                f"{median_of(increase[name], 'wall'):+.2f}"]
        lines += rows(lead, tails, name in references, len(header))
    return table(title, header, lines)


def format_results(args, toolchain, trees, references, timings, durations, notes, load):
    lines = [f"Build cost, {datetime.date.today()}: {toolchain.version}, every build "
             f"`taskset -c {args.cores}` with `-j2`; {args.rounds} alternating rounds of "
             f"{statistics.median(durations):.0f} s (median), after one untimed; load average "
             f"{load[0]:.1f} at the start, {os.getloadavg()[0]:.1f} at the end.", "",
             "| tree | from | cargo home | the library's dependencies |", "|---|---|---|---|"]
    lines += [f"| {tree.name}{' (reference)' if tree.name in references else ''} | "
              f"{tree.origin} | {tree.home} | {tree.dependencies} |" for tree in trees]
    lines += ["", *notes, ""]
    for measure, entries in timings.items():
        maker = serde_table if measure == "serde" else build_table
        lines += maker(MEASURES[measure], entries, references)
    return "\n".join(lines)


def self_test():
    """Runs the doctests of this runner and its modules; the exit status."""
    # Imported here: it imports this runner.
    import alternate
    attempted = failed = 0
    for module in (sys.modules[__name__], builds, cargo_homes, alternate):
        result = doctest.testmod(module)
        attempted, failed = attempted + result.attempted, failed + result.failed
    print(f"doctests: {attempted - failed} passed, {failed} failed")
    return 1 if failed else 0


def parse_arguments(argv=None):
    """The arguments of `argv` (else the command line's). The cores are
    checked against the CPUs this process may run on only when it measures:
    the doctests need none.

    >>> parse_arguments(["--self-test", "--cores", "0,0"]).self_test
    True
    >>> with contextlib.redirect_stderr(io.StringIO()) as errors:
    ...     parse_arguments(["--cores", "0,0"])
    Traceback (most recent call last):
    SystemExit: 2
    >>> errors.getvalue().splitlines()[-1]  # doctest: +ELLIPSIS
    "...: error: argument --cores: '0,0': give two distinct cores of [...] as A,B"
    """
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", action="append", default=[],
                        metavar="[NAME=]TREE[@HOME]",
                        help="a reference tree: a folder or a revision of this repository")
    parser.add_argument("--tree", action="append", default=[], metavar="[NAME=]TREE[@HOME]",
                        help="a tree to measure: a folder or a revision of this repository")
    parser.add_argument("--crates", action="append", default=[], metavar="NAME=DIR[:DIR...]",
                        help="a cargo home whose crates-io is the crates of these folders")
    parser.add_argument("--cargo-home", action="append", default=[], metavar="NAME=PATH",
                        help="a cargo home folder, used as it is")
    parser.add_argument("--rounds", type=int, default=5, help="timed rounds")
    parser.add_argument("--cores", default=builds.DEFAULT_CORES,
                        help="the two cores every build runs on (A,B)")
    parser.add_argument("--measures", default=",".join(MEASURES),
                        help="comma-separated measures to run")
    parser.add_argument("--work", type=Path, default=Path("/tmp/sulnor-build-cost"),
                        help="scratch folder (snapshots, cargo homes, dependents, target "
                             "folders)")
    parser.add_argument("--output", type=Path, help="also write the tables to this file")
    parser.add_argument("--self-test", action="store_true",
                        help="run the runner's doctests and nothing else")
    args = parser.parse_args(argv)
    if args.self_test:
        return args
    try:
        args.cores = builds.parse_cores(args.cores)
    except argparse.ArgumentTypeError as error:
        parser.error(f"argument --cores: {error}")
    args.measures = [m for m in args.measures.split(",") if m]
    unknown = set(args.measures) - set(MEASURES)
    if unknown:
        parser.error(f"unknown measures: {', '.join(sorted(unknown))}")
    if args.rounds < 1:
        parser.error("--rounds: at least one")
    args.homes = cargo_homes.defaults(Path(git("rev-parse", "--show-toplevel")))
    try:
        args.homes.update(cargo_homes.parse_made(text) for text in args.crates)
        args.homes.update(cargo_homes.parse_given(text) for text in args.cargo_home)
        args.trees = arrange([parse_tree(text) for text in args.reference],
                             [parse_tree(text) for text in args.tree]
                             or [TreeArgument("working", str(CRATE), cargo_homes.DEFAULT)])
    except ValueError as error:
        parser.error(str(error))
    for argument, _ in args.trees:
        if argument.home not in args.homes:
            parser.error(f"{argument.tree}: no cargo home {argument.home!r} (known: "
                         f"{', '.join(args.homes)})")
    args.work = args.work.resolve()
    return args


def make_trees(args, toolchain, notes):
    """The trees whose cargo home could be made, in the order of the tables,
    and the names of the references among them; a note for each tree
    skipped."""
    sources = [(find_source(argument, args.work), argument.home, reference)
               for argument, reference in args.trees]
    names = [source.name for source, _, _ in sources]
    if len(set(names)) != len(names):
        raise SystemExit(f"two trees of one name: {', '.join(names)}")
    repository = Path(git("rev-parse", "--show-toplevel"))
    used = {home for _, home, _ in sources}
    if any(cargo_homes.DEBIAN_REGISTRY in args.homes[home].folders for home in used):
        crates = [name for source, _, _ in sources for name in needed_crates(source.crate)]
        missing = ensure_debian_crates(crates + (list(SERDE_CRATES) if "serde" in args.measures
                                                 else []))
        if missing:
            log(missing)
            notes.append(f"{missing}.")
    made = {home: args.homes[home].make(home, args.work, repository) for home in sorted(used)}
    notes += [f"Cargo home {home}: {args.homes[home].describe(repository)}."
              for home in sorted(used) if made[home][0]]
    trees, references = [], []
    for source, home, reference in sources:
        path, reason = made[home]
        if not path:
            log(f"tree {source.name} skipped: cargo home {home}: {reason}")
            notes.append(f"Skipped: {source.name} (cargo home {home}: {reason}).")
            continue
        tree = Tree(source, home, toolchain.with_cargo_home(path), args.work)
        log(f"tree {tree.name}: cargo home {home}, the library's dependencies: "
            f"{tree.dependencies}")
        trees.append(tree)
        if reference:
            references.append(tree.name)
    if not trees:
        raise SystemExit("no tree left to measure")
    return trees, references


def main():
    args = parse_arguments()
    if args.self_test:
        return self_test()
    args.work.mkdir(parents=True, exist_ok=True)
    load = os.getloadavg()
    toolchain = builds.Toolchain()
    log(toolchain.version)
    notes = []
    trees, references = make_trees(args, toolchain, notes)
    without = None
    if "serde" in args.measures:
        without, skipped = prepare_serde(trees, args.work)
        if skipped:
            log(f"serde measure left out: {skipped}")
            notes.append(f"{MEASURES['serde']}: left out, {skipped}.")
            args.measures.remove("serde")
    scripts = {}
    if "script" in args.measures:
        scripts, skipped = prepare_scripts(trees)
        notes += skipped
    plan = round_plan(args.cores, trees, without, args.measures, scripts)
    try:
        timings, durations = run_rounds(plan, args.rounds)
    except RuntimeError as failed_build:
        raise SystemExit(str(failed_build)) from None
    results = format_results(args, toolchain, trees, references, timings, durations, notes,
                             load)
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
