"""Cargo builds for the benchmarks: the toolchain, crates that depend on the
library, snapshots of the package, and builds timed on two pinned cores.

A timed build runs under `taskset -c A,B` with `-j2`, so that other work on
the machine's other cores slows it little; its CPU time (user + sys of cargo
and every process it waited for: rustc, the build script, the C++ compiler,
the linker) is the steady figure, its wall the one a user sees.
"""

import argparse
import copy
import os
import resource
import shutil
import subprocess
import time
import tomllib
from pathlib import Path
from typing import NamedTuple

PACKAGE = "sulnor_annotate"
DEFAULT_CORES = "0,1"
# The lone dependent: one annotation, nothing else.
USER_SOURCE = """#[sulnor_annotate::cpp_name("Create")]
pub fn new() -> i32 {
    4
}
"""


class Toolchain:
    """The rustc that compiles the benchmark and builds the libraries, and
    the cargo beside it."""

    def __init__(self):
        sysroot = Path(subprocess.check_output(["rustc", "--print", "sysroot"],
                                               text=True).strip())
        self.rustc = str(sysroot / "bin" / "rustc")
        # Called by its path, this very cargo runs whatever CARGO_HOME a build
        # sets: no rustup proxy (kept in the default cargo home) picks it.
        self.cargo = str(sysroot / "bin" / "cargo")
        if not os.access(self.cargo, os.X_OK):
            raise SystemExit(f"no cargo beside {self.rustc}")
        self.version = subprocess.check_output([self.rustc, "--version"], text=True).strip()
        # cargo builds with this very rustc: a proc macro loads only into the
        # compiler that built it.
        self.env = dict(os.environ, RUSTC=self.rustc)

    def with_cargo_home(self, home):
        """The same toolchain, its cargo configured by and caching in
        `home`."""
        toolchain = copy.copy(self)
        toolchain.env = dict(self.env, CARGO_HOME=str(home))
        return toolchain


class Timing(NamedTuple):
    wall: float
    cpu: float


def parse_cores(text):
    """Two distinct cores this process may run on, as `taskset -c` takes
    them ("A,B"); an argparse type."""
    try:
        cores = [int(core) for core in text.split(",")]
    except ValueError:
        cores = []
    allowed = os.sched_getaffinity(0)
    if len(cores) != 2 or cores[0] == cores[1] or not set(cores) <= allowed:
        raise argparse.ArgumentTypeError(
            f"{text!r}: give two distinct cores of {sorted(allowed)} as A,B")
    return f"{cores[0]},{cores[1]}"


def write_crate(directory, name, dependencies, source, manifest_tail=""):
    """Writes a crate that is a workspace of its own: its manifest, with the
    given `[dependencies]` lines and whatever sections follow, and `source`
    as its lib.rs."""
    (directory / "src").mkdir(parents=True, exist_ok=True)
    (directory / "Cargo.toml").write_text(
        f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        f"[dependencies]\n{dependencies}\n{manifest_tail}\n[workspace]\n")
    (directory / "src" / "lib.rs").write_text(source)


def shipped(crate):
    """The paths, relative to `crate`, that the package ships: its manifest's
    `include` list."""
    manifest = tomllib.loads((crate / "Cargo.toml").read_text())
    return [entry.lstrip("/") for entry in manifest["package"]["include"]]


def copy_package(crate, destination):
    """Copies what the package at `crate` ships to `destination`, mtimes
    kept: a build of the copy sees what a user's build of the published
    package sees, and leaves no lock file or target folder in `crate`."""
    shutil.rmtree(destination, ignore_errors=True)
    destination.mkdir(parents=True)
    for entry in shipped(crate):
        source, copy = crate / entry, destination / entry
        copy.parent.mkdir(parents=True, exist_ok=True)
        if source.is_dir():
            shutil.copytree(source, copy)
        else:
            shutil.copy2(source, copy)


def _children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, env):
    """Runs `command` to its end, its output shown only if it fails; its
    Timing. The CPU is the growth of this process's reaped children's
    usage, which takes in every descendant each of them waited for."""
    cpu = _children_cpu()
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    timing = Timing(time.perf_counter() - start, _children_cpu() - cpu)
    if result.returncode:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}):\n"
                           + result.stderr[-4000:])
    return timing


def cargo_command(toolchain, action, manifest, target, release):
    command = [toolchain.cargo, action, "--manifest-path", str(manifest),
               "--target-dir", str(target)]
    return command + ["--release"] if release else command


def build(toolchain, manifest, target, release, cores):
    """Timing of `cargo build` (release or dev) of `manifest` on the two
    `cores`."""
    return timed(["taskset", "-c", cores,
                  *cargo_command(toolchain, "build", manifest, target, release), "-j2"],
                 toolchain.env)


def rebuild_package(toolchain, manifest, target, release, cores):
    """Timing of building `manifest` again after `cargo clean -p` of the
    library: its build script's compile and run, its C++ core and its Rust
    adapter, and what depends on it; its own dependencies stay built."""
    timed([*cargo_command(toolchain, "clean", manifest, target, release), "-p", PACKAGE],
          toolchain.env)
    return build(toolchain, manifest, target, release, cores)


def clean_build(toolchain, manifest, target, release, cores):
    """Timing of building `manifest` with its target folder removed first."""
    shutil.rmtree(target, ignore_errors=True)
    return build(toolchain, manifest, target, release, cores)
