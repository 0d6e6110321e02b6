#!/usr/bin/env python3
"""Whole-compilation benchmark of the annotations through the real rustc.

Builds the library three times (a release build of the crate, and the two
builds a user's crate gets: cargo compiles a proc-macro dependency at
opt-level 0 in a release build, and at opt-level 0 with debug assertions in
the everyday `cargo build`, which rust-analyzer loads too), the lower bound in
bench/bound the same three ways, and the floor library in bench/floor;
generates the sources of the three scenarios (see generate.py)
and compiles each with `--emit=metadata`: with the library, with the bound,
with the floor library, without the annotations (plain), and with the
annotations written out by hand (expanded). It reports instruction counts
from callgrind at a smaller size, wall-time medians at the full size, where
the library's instructions go, and the cost of building the crate on two
cores.

Ratios (instructions or time):
  many:         R = (library - plain) / ((floor - plain) + (expanded - plain))
  big, errors:  R = (library - plain) / (floor - plain)
and, for every scenario, R+ = (library - plain) / ((floor - plain) + (expanded
- plain)), the floor of an implementation that emits exactly what it must.

Usage: python3 bench/run.py [options]   (see --help)
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
CRATE = BENCH.parent
sys.path.insert(0, str(BENCH))
# Leave no bytecode folder in the source tree.
sys.dont_write_bytecode = True

import builds  # noqa: E402
import callgrind_profile  # noqa: E402
import generate  # noqa: E402

SCENARIOS = ("many", "many-errors", "big")
LIBRARIES = ("release", "user", "dev", "bound", "bound-user", "bound-dev")


def log(message):
    print(message, file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def cargo_build(toolchain, manifest, target_dir, release):
    """Builds `manifest` in release mode or, unless `release`, in the dev
    profile; the path, opt-level and build-script output folder (or None) of
    the sulnor_annotate proc macro it produced."""
    command = ["cargo", "build", "--manifest-path", str(manifest),
               "--target-dir", str(target_dir), "--message-format=json"]
    if release:
        command.insert(2, "--release")
    output = run(command, env=toolchain.env, stdout=subprocess.PIPE, text=True).stdout
    out_dir = None
    for line in output.splitlines():
        message = json.loads(line)
        if message.get("reason") == "build-script-executed" and "sulnor_annotate" in message.get(
                "package_id", ""):
            out_dir = Path(message["out_dir"])
        target = message.get("target", {})
        if (message.get("reason") == "compiler-artifact" and target.get("name") == "sulnor_annotate"
                and "proc-macro" in target.get("kind", [])):
            return Path(message["filenames"][0]), message["profile"]["opt_level"], out_dir
    raise RuntimeError(f"no sulnor_annotate proc macro built from {manifest}")


def core_objects(out_dir):
    """{object name: bytes} of the C++ core that build.rs compiled (the
    build module puts the objects in the build script's output folder)."""
    return {path.name: path.read_bytes() for path in sorted(out_dir.rglob("*.o"))}


def check_core_optimised(libraries):
    """The user's opt-level-0 builds must get the same optimised C++ core as
    the release build: build.rs compiles the core with the flags
    core_build.rs gives it, whatever cargo's opt-level and debug assertions
    are."""
    release = core_objects(libraries["release"]["out_dir"])
    for name in ("user", "dev"):
        if not release or core_objects(libraries[name]["out_dir"]) != release:
            raise RuntimeError(f"the {name} build's C++ core differs from the release build's")
    log(f"the user builds' C++ core is the release build's: {len(release)} identical objects")


def build_libraries(toolchain, work):
    """The library, the floor and the lower bound, each built the way a
    release build of its own crate gets it, and the library and the bound as
    a user's release build and a user's dev build get them as a dependency."""
    # The floor and the bound are built from copies, so no lock file
    # appears in the tree.
    copies = {}
    for name in ("floor", "bound"):
        copies[name] = work / name
        shutil.rmtree(copies[name], ignore_errors=True)
        shutil.copytree(BENCH / name, copies[name],
                        ignore=shutil.ignore_patterns("target", "Cargo.lock"))
    # {name: (manifest, release build)}
    manifests = {"release": (CRATE / "Cargo.toml", True),
                 "floor": (copies["floor"] / "Cargo.toml", True),
                 "bound": (copies["bound"] / "Cargo.toml", True)}
    for library, path in (("", CRATE), ("bound-", copies["bound"])):
        user = work / f"{library}user"
        builds.write_crate(user, "sulnor_bench_user", f'sulnor_annotate = {{ path = "{path}" }}',
                           builds.USER_SOURCE)
        manifests[f"{library}user"] = (user / "Cargo.toml", True)
        manifests[f"{library}dev"] = (user / "Cargo.toml", False)
    libraries = {}
    for name, (manifest, release) in manifests.items():
        path, opt_level, out_dir = cargo_build(toolchain, manifest, work / f"target-{name}",
                                               release)
        libraries[name] = {"path": path, "opt_level": opt_level, "size": path.stat().st_size,
                           "out_dir": out_dir}
        log(f"built {name}: {path} (opt-level {opt_level}, {path.stat().st_size:,} bytes)")
    return libraries


def rustc_command(toolchain, source, library, output):
    return [toolchain.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "bench",
            "--emit=metadata", "-o", str(output), "--extern", f"sulnor_annotate={library}",
            str(source)]


def write_sources(work, sizes):
    """Writes each scenario in each variant at each size; {(scenario,
    variant, size): path}."""
    sources = {}
    (work / "src").mkdir(parents=True, exist_ok=True)
    for scenario, size in sizes:
        for variant in generate.VARIANTS:
            path = work / "src" / f"{scenario}-{variant}-{size}.rs"
            path.write_text(generate.generate(scenario, variant, size))
            sources[(scenario, variant, size)] = path
    return sources


def check_expanded(toolchain, work, libraries):
    """Checks that the expanded sources are what the library emits: the
    expansion of a small `many` is identical, and `many-errors` reports as
    many errors as its hand-written compile errors."""
    sources = write_sources(work, [("many", 18), ("many-errors", 18)])
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    expansions = {}
    for name, variant, library in (("library", "annotated", "release"),
                                   ("bound", "annotated", "bound"),
                                   ("expanded", "expanded", "release")):
        command = rustc_command(toolchain, sources[("many", variant, 18)],
                                libraries[library]["path"], work / "check.rmeta")
        command[command.index("--emit=metadata")] = "-Zunpretty=expanded"
        expansions[name] = run(command, env=env, stdout=subprocess.PIPE, text=True).stdout
    for name in ("library", "bound"):
        if expansions[name] != expansions["expanded"]:
            raise RuntimeError(f"the {name}'s expansion of `many` differs from the expanded one")
    counts = []
    for variant in ("annotated", "expanded"):
        command = rustc_command(toolchain, sources[("many-errors", variant, 18)],
                                libraries["release"]["path"], work / "check.rmeta")
        stderr = subprocess.run(command, stderr=subprocess.PIPE, text=True).stderr
        counts.append(sum(line.startswith("error") for line in stderr.splitlines()))
    if counts[0] != counts[1] or counts[0] == 0:
        raise RuntimeError(f"many-errors reports {counts[0]} errors, its expansion {counts[1]}")
    log(f"expanded variants check out ({counts[0]} errors in 18 wrong uses)")


# The compilations of each scenario: (label, source variant, library).
# The bound makes the right tokens for valid arguments only.
COMPILATIONS = (
    ("release", "annotated", "release"),
    ("user", "annotated", "user"),
    ("dev", "annotated", "dev"),
    ("bound", "annotated", "bound"),
    ("bound-user", "annotated", "bound-user"),
    ("bound-dev", "annotated", "bound-dev"),
    ("floor", "annotated", "floor"),
    ("plain", "plain", "release"),
    ("expanded", "expanded", "release"),
)
LABELS = {
    "release": "library, release build",
    "user": "library, as a user's release build gets it (opt-level 0)",
    "dev": "library, as a user's `cargo build` gets it (opt-level 0, debug assertions)",
    "bound": "lower bound, release build",
    "bound-user": "lower bound, as a user's release build gets it",
    "bound-dev": "lower bound, as a user's `cargo build` gets it",
    "floor": "floor library",
    "plain": "plain (no annotations)",
    "expanded": "expanded by hand",
}


def variants_of(libraries, scenario):
    """(label, source variant, library path) of every compilation."""
    return [(label, variant, libraries[library]["path"])
            for label, variant, library in COMPILATIONS
            if not (label.startswith("bound") and scenario == "many-errors")]


def callgrind_one(toolchain, work, name, source, library):
    profile = work / "callgrind" / f"{name}.out"
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}",
               *rustc_command(toolchain, source, library, work / "callgrind" / f"{name}.rmeta")]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return profile


def measure_instructions(toolchain, work, libraries, sizes, jobs):
    """{scenario: {label: instructions}} and the library shares, from one
    callgrind run of each compilation (all run in parallel: counts do not
    depend on load)."""
    (work / "callgrind").mkdir(parents=True, exist_ok=True)
    sources = write_sources(work, sizes)
    tasks = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for scenario, size in sizes:
            for label, variant, library in variants_of(libraries, scenario):
                name = f"{scenario}-{label}"
                tasks[(scenario, label)] = pool.submit(
                    callgrind_one, toolchain, work, name, sources[(scenario, variant, size)],
                    library)
        counts = {scenario: {} for scenario, _ in sizes}
        shares = {}
        for (scenario, label), task in tasks.items():
            profile = callgrind_profile.Profile(task.result())
            counts[scenario][label] = profile.total
            if label in LIBRARIES:
                library = profile.object_matching(str(libraries[label]["path"]))
                shares[(scenario, label)] = profile.library_share(library)
                report = callgrind_profile.report(task.result(), str(libraries[label]["path"]))
                (work / "callgrind" / f"{scenario}-{label}.txt").write_text(report + "\n")
    log("callgrind done")
    return counts, shares


def measure_wall(toolchain, work, libraries, sizes, runs):
    """{scenario: {label: median seconds}} and the same of the fastest runs:
    the compilations of a scenario in alternation, `runs` rounds."""
    sources = write_sources(work, sizes)
    medians, fastest = {}, {}
    for scenario, size in sizes:
        times = {label: [] for label, _, _ in variants_of(libraries, scenario)}
        for _ in range(runs):
            for label, variant, library in variants_of(libraries, scenario):
                command = rustc_command(toolchain, sources[(scenario, variant, size)], library,
                                        work / "wall.rmeta")
                start = time.perf_counter()
                subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times[label].append(time.perf_counter() - start)
        medians[scenario] = {label: statistics.median(values) for label, values in times.items()}
        fastest[scenario] = {label: min(values) for label, values in times.items()}
        log(f"wall {scenario} done")
    return medians, fastest


def measure_build(toolchain, work, cores):
    """Timings of a release build of the crate on two cores after
    `cargo clean -p` (whatever it depends on built first, untimed), of a
    rebuild after one C++ source changed, and of a rebuild with nothing
    changed; the same first figure for the floor library (pure Rust,
    no dependencies); the size of the library. Builds copies, so the rebuild
    can touch a source and no lock file appears in the tree."""
    copy = work / "crate"
    builds.copy_package(CRATE, copy)
    floor = work / "floor-build"
    shutil.rmtree(floor, ignore_errors=True)
    shutil.copytree(BENCH / "floor", floor, ignore=shutil.ignore_patterns("target", "Cargo.lock"))

    def package_build(manifest, target):
        """The package of `manifest` built after `cargo clean -p`; what else
        it needs is built first, untimed."""
        builds.clean_build(toolchain, manifest, target, True, cores)
        return builds.rebuild_package(toolchain, manifest, target, True, cores)

    target = work / "target-build"
    clean = package_build(copy / "Cargo.toml", target)
    # One changed C++ source: the build script runs again and compiles the
    # core, then the archive and the link.
    source = sorted((copy / "src").rglob("*.cc"))[0]
    source.write_text(source.read_text() + "\n")
    one_source = builds.build(toolchain, copy / "Cargo.toml", target, True, cores)
    nothing = builds.build(toolchain, copy / "Cargo.toml", target, True, cores)
    floor_clean = package_build(floor / "Cargo.toml", work / "target-floor-build")
    library = target / "release" / "libsulnor_annotate.so"
    stripped = work / "libsulnor_annotate.stripped.so"
    run(["strip", "-o", str(stripped), str(library)])
    log("build cost done")
    return {"clean": clean, "one_source": one_source, "nothing": nothing,
            "floor_clean": floor_clean, "cores": cores,
            "size": library.stat().st_size, "stripped": stripped.stat().st_size}


def floors(values, scenario):
    """(the issue's floor, the floor of an implementation emitting exactly
    what it must): (floor - plain) [+ (expanded - plain)]."""
    call = values["floor"] - values["plain"]
    emit = values["expanded"] - values["plain"]
    return (call + emit if scenario == "many" else call), call + emit


def ratios(values, scenario):
    """{label: (R, R+)} of the library and bound compilations; a ratio is
    None where its floor is not above zero, where it says nothing."""
    bases = floors(values, scenario)
    return {label: tuple((values[label] - values["plain"]) / base if base > 0 else None
                         for base in bases)
            for label in LIBRARIES if label in values}


def ratio_text(ratio):
    return "n/a" if ratio is None else f"{ratio:.3f}"


def format_table(title, table, unit, digits, fastest=None):
    lines = [f"{title}", "",
             "| scenario | compilation | value | minus plain | R | R+ |"
             + (" fastest run |" if fastest else ""),
             "|---|---|---|---|---|---|" + ("---|" if fastest else "")]
    for scenario in table:
        values = table[scenario]
        r = ratios(values, scenario)
        for label, _, _ in COMPILATIONS:
            if label not in values:
                continue
            cells = [f"{values[label] / unit:,.{digits}f}",
                     f"{(values[label] - values['plain']) / unit:,.{digits}f}"]
            cells += [ratio_text(x) for x in r[label]] if label in r else ["", ""]
            if fastest:
                cells.append(f"{fastest[scenario][label] / unit:,.{digits}f}")
            lines.append(f"| {scenario} | {LABELS[label]} | " + " | ".join(cells) + " |")
    lines.append("")
    return lines


def format_results(args, toolchain, libraries, counts, shares, medians, fastest, build):
    lines = [f"Toolchain: {toolchain.version}. Sizes: {args.callgrind_items:,} items "
             f"(many, many-errors) and {args.callgrind_big_fields:,} fields (big) under "
             f"callgrind; {args.items:,} items and {args.big_fields:,} fields for wall time, "
             f"median of {args.runs} runs in alternation.", ""]
    summary = ["| scenario | R instructions, release | R instructions, user release build "
               "| R instructions, user dev build | R wall, release | R wall, user dev build "
               "| R instructions, lower bound: release / user release / user dev |",
               "|---|---|---|---|---|---|---|"]
    for scenario in (counts or medians or {}):
        cells = []
        for table, key in ((counts, "release"), (counts, "user"), (counts, "dev"),
                           (medians, "release"), (medians, "dev")):
            r = ratios(table[scenario], scenario) if table and scenario in table else {}
            cells.append(ratio_text(r[key][0]) if key in r else "")
        r = ratios(counts[scenario], scenario) if counts and scenario in counts else {}
        cells.append(" / ".join(ratio_text(r[key][0]) for key in ("bound", "bound-user",
                                                                  "bound-dev") if key in r))
        summary.append(f"| {scenario} | " + " | ".join(cells) + " |")
    lines += summary + [""]
    if counts:
        lines += format_table("Instructions (callgrind, millions):", counts, 1e6, 1)
    if medians:
        lines += format_table("Wall time (median, seconds):", medians, 1.0, 3, fastest)
    if shares:
        lines.append("The library's own share (callgrind, millions of instructions; a call "
                     "into the library includes what it calls):")
        lines.append("")
        lines.append("| scenario | build | calls into the library | its own code | into rustc's "
                     "bridge | into libc, libstdc++, allocator |")
        lines.append("|---|---|---|---|---|---|")
        for (scenario, label), share in sorted(shares.items()):
            bridge = sum(c for o, c in share["outgoing"].items() if "rustc_driver" in o)
            other = sum(share["outgoing"].values()) - bridge
            lines.append(f"| {scenario} | {LABELS[label]} | {share['entered'] / 1e6:.1f} | "
                         f"{share['self'] / 1e6:.1f} | {bridge / 1e6:.1f} | "
                         f"{other / 1e6:.1f} |")
        lines.append("")
    if build:
        lines.append(f"Build on 2 cores (`taskset -c {build['cores']} cargo build --release -j2`, "
                     f"its dependencies built), wall: clean {build['clean'].wall:.1f} s, CPU "
                     f"{build['clean'].cpu:.1f} s (the floor library: "
                     f"{build['floor_clean'].wall:.1f} s, CPU {build['floor_clean'].cpu:.1f} s), "
                     f"after changing one C++ source {build['one_source'].wall:.1f} s, with "
                     f"nothing changed {build['nothing'].wall:.2f} s.")
        lines.append(f"Library size: {build['size']:,} bytes ({build['stripped']:,} stripped); "
                     f"as a user's release build gets it (opt-level "
                     f"{libraries['user']['opt_level']}): {libraries['user']['size']:,} bytes; "
                     f"as a user's dev build gets it: {libraries['dev']['size']:,} bytes.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--items", type=int, default=10000, help="items for wall time")
    parser.add_argument("--big-fields", type=int, default=100000, help="fields of big")
    parser.add_argument("--callgrind-items", type=int, default=1000,
                        help="items under callgrind")
    parser.add_argument("--callgrind-big-fields", type=int, default=100000,
                        help="fields of big under callgrind")
    parser.add_argument("--runs", type=int, default=7, help="wall-time runs of each compilation")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="callgrind runs at once")
    parser.add_argument("--work", type=Path, default=Path("/tmp/sulnor-bench"),
                        help="scratch folder (builds, sources, profiles)")
    parser.add_argument("--scenarios", default=",".join(SCENARIOS),
                        help="comma-separated scenarios to run")
    parser.add_argument("--skip", default="",
                        help="comma-separated parts to leave out: callgrind,wall,build")
    parser.add_argument("--cores", default=builds.DEFAULT_CORES,
                        help="the two cores the timed build runs on (A,B)")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    # Checked against the CPUs this process may run on only for the build it
    # times.
    if "build" not in skip:
        try:
            args.cores = builds.parse_cores(args.cores)
        except argparse.ArgumentTypeError as error:
            parser.error(f"argument --cores: {error}")
    scenarios = [s for s in args.scenarios.split(",") if s]
    unknown = set(scenarios) - set(SCENARIOS)
    if unknown:
        parser.error(f"unknown scenarios: {', '.join(sorted(unknown))}")
    args.work.mkdir(parents=True, exist_ok=True)

    toolchain = builds.Toolchain()
    log(toolchain.version)
    libraries = build_libraries(toolchain, args.work)
    check_core_optimised(libraries)
    check_expanded(toolchain, args.work, libraries)
    counts = shares = medians = fastest = build = None
    if "callgrind" not in skip:
        sizes = {"many": args.callgrind_items, "many-errors": args.callgrind_items,
                 "big": args.callgrind_big_fields}
        counts, shares = measure_instructions(toolchain, args.work, libraries,
                                              [(s, sizes[s]) for s in scenarios], args.jobs)
    if "wall" not in skip:
        sizes = {"many": args.items, "many-errors": args.items, "big": args.big_fields}
        medians, fastest = measure_wall(toolchain, args.work, libraries,
                                        [(s, sizes[s]) for s in scenarios], args.runs)
    if "build" not in skip:
        build = measure_build(toolchain, args.work, args.cores)
    results = format_results(args, toolchain, libraries, counts, shares, medians, fastest, build)
    (args.work / "results.md").write_text(results + "\n")
    print(results)
    log(f"profiles and reports of the library's share: {args.work / 'callgrind'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
