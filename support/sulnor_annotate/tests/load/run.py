#!/usr/bin/env python3
"""A real build under load: builds the library with cargo (its own target
directory), compiles a generated crate with thousands of annotation uses
through rustc, and checks that every expected error is reported with its
exact message and byte span, that no other error is, and that every item is
present with exactly the documentation strings expected.

    tests/load/run.py [--count N] [--rustc PATH] [--valgrind]

Errors come from `rustc --error-format=json`; the documentation strings and
the items from `rustc -Zunpretty=expanded` (with RUSTC_BOOTSTRAP=1, for this
test only), which prints every item after expansion with its attributes.
rustc stops after expansion when an annotation reported an error, so a
second crate of the valid uses alone is compiled through type checking,
where a function names every item.

--rustc picks the toolchain (default: `rustc` on PATH); the library is built
by the cargo beside it, since only the rustc that built a proc-macro library
can load it. --valgrind also runs that rustc under valgrind's leak checker on
one use of every case, checks that the errors still come out, and counts the
bytes definitely lost in blocks allocated with the library on the stack (a
frame in the library or the core) apart from those lost by rustc itself.
That needs a rustc that allocates with the system's malloc: rustup's builds
carry their own allocator under the name malloc, which valgrind cannot
follow, so with one of those the leak check uses Debian's /usr/bin/rustc.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

CRATE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def toolchain(rustc):
    """The real rustc binary behind `rustc` (not rustup's proxy), its cargo,
    and its version."""
    sysroot = subprocess.run([rustc, "--print", "sysroot"], stdout=subprocess.PIPE,
                             check=True, text=True).stdout.strip()
    version = subprocess.run([rustc, "--version"], stdout=subprocess.PIPE, check=True,
                             text=True).stdout.split()[1]
    beside = os.path.join(os.path.dirname(shutil.which(rustc) or rustc), "cargo")
    cargo = beside if os.path.exists(beside) else "cargo"
    return os.path.join(sysroot, "bin", "rustc"), cargo, version


def build_library(rustc, cargo, version):
    """Builds the proc-macro library with `rustc`; gives the path of its
    shared object."""
    target_dir = os.path.join(CRATE, "target", "load", f"rustc-{version}")
    result = subprocess.run(
        [cargo, "build", "--manifest-path", os.path.join(CRATE, "Cargo.toml"),
         "--target-dir", target_dir, "--message-format=json"],
        stdout=subprocess.PIPE, check=True, text=True, env=dict(os.environ, RUSTC=rustc))
    for line in result.stdout.splitlines():
        message = json.loads(line)
        if (message.get("reason") == "compiler-artifact"
                and message["target"]["name"] == "sulnor_annotate"):
            return message["filenames"][0]
    sys.exit("cargo built no sulnor_annotate library")


def rustc_command(rustc, library, source, extra):
    return [rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "load",
            "--extern", f"sulnor_annotate={library}", *extra, source]


def unescape(literal):
    """The value of a plain string literal as rustc prints it."""
    escapes = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", "'": "'", '"': '"'}
    out = []
    i = 1
    while i < len(literal) - 1:
        c = literal[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif literal[i + 1] == "u":
            close = literal.index("}", i)
            out.append(chr(int(literal[i + 3:close].replace("_", ""), 16)))
            i = close + 1
        elif literal[i + 1] == "x":
            out.append(chr(int(literal[i + 2:i + 4], 16)))
            i += 4
        else:
            out.append(escapes[literal[i + 1]])
            i += 2
    return "".join(out)


DOC = re.compile(r'^#\[doc = ("(?:[^"\\]|\\.)*")\]$')
ITEM = re.compile(r"^pub (?:struct|enum|type|fn) (Item\d+)\b")


def docs_per_item(expanded):
    """Item name -> the documentation strings in front of it, in order."""
    found = {}
    pending = []
    for line in expanded.splitlines():
        line = line.strip()
        doc = DOC.match(line)
        if doc:
            pending.append(unescape(doc.group(1)))
            continue
        item = ITEM.match(line)
        if item:
            found[item.group(1)] = pending
        pending = []
    return found


def reported_errors(stderr):
    """Every error with its message and primary byte span."""
    errors = []
    for line in stderr.splitlines():
        message = json.loads(line)
        if message.get("$message_type", "diagnostic") != "diagnostic" or message["level"] != "error":
            continue
        if not message["spans"] and message["message"].startswith("aborting due to"):
            continue
        spans = [s for s in message["spans"] if s["is_primary"]] or [{"byte_start": -1, "byte_end": -1}]
        errors.append((message["message"], spans[0]["byte_start"], spans[0]["byte_end"]))
    return errors


def check_load(rustc, library, count, work):
    source_bytes, expected = generate.generate(count)
    source = os.path.join(work, "load.rs")
    with open(source, "wb") as f:
        f.write(source_bytes)
    n_errors = sum(len(e.errors) for e in expected)
    n_valid = sum(1 for e in expected if not e.errors)
    print(f"crate: {count} annotation uses ({n_valid} valid, {count - n_valid} invalid), "
          f"{n_errors} expected errors, {len(source_bytes)} bytes")

    start = time.monotonic()
    compiled = subprocess.run(
        rustc_command(rustc, library, source,
                      ["--error-format=json", "--emit=metadata", "--out-dir", work]),
        stderr=subprocess.PIPE, text=True)
    took = time.monotonic() - start
    reported = collections.Counter(reported_errors(compiled.stderr))
    wanted = collections.Counter(error for e in expected for error in e.errors)
    print(f"rustc --error-format=json: {took:.2f} s, {sum(reported.values())} errors reported")

    start = time.monotonic()
    expanded = subprocess.run(
        rustc_command(rustc, library, source, ["-Zunpretty=expanded"]),
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        env=dict(os.environ, RUSTC_BOOTSTRAP="1"))
    print(f"rustc -Zunpretty=expanded: {time.monotonic() - start:.2f} s")
    docs = docs_per_item(expanded.stdout)

    problems = []
    for error, times in sorted((wanted - reported).items()):
        problems.append(f"not reported ({times}x): {error}")
    for error, times in sorted((reported - wanted).items()):
        problems.append(f"not expected ({times}x): {error}")
    for e in expected:
        if e.item not in docs:
            problems.append(f"missing item: {e.item}")
        elif docs[e.item] != e.docs:
            problems.append(f"{e.item}: documentation {docs[e.item]!r}, expected {e.docs!r}")
    if compiled.returncode == 0 and n_errors:
        problems.append("rustc succeeded although errors were expected")
    valid_cases = [case for case in generate.CASES if not case.errors]
    valid_bytes, _ = generate.generate(n_valid, valid_cases)
    valid_source = os.path.join(work, "valid.rs")
    with open(valid_source, "wb") as f:
        f.write(valid_bytes)
    start = time.monotonic()
    checked = subprocess.run(
        rustc_command(rustc, library, valid_source, ["--emit=metadata", "--out-dir", work]),
        stderr=subprocess.PIPE, text=True)
    print(f"rustc on the {n_valid} valid uses alone: {time.monotonic() - start:.2f} s, "
          f"exit {checked.returncode}")
    if checked.returncode != 0:
        problems.append("the crate of valid uses does not compile:\n" + checked.stderr[:2000])
    for problem in problems[:30]:
        print("  " + problem)
    present = sum(1 for e in expected if e.item in docs)
    print(f"items present: {present} of {count}; errors as expected: "
          f"{sum((wanted & reported).values())} of {n_errors}; problems: {len(problems)}")
    return not problems


# "N bytes in M blocks are definitely lost", or "T (N direct, I indirect) bytes
# in ...": N counts, as in valgrind's own total.
LOST = re.compile(r"^==\d+== ([\d,]+) (?:\(([\d,]+) direct, [\d,]+ indirect\) )?bytes in "
                  r"[\d,]+ blocks are definitely lost")


def carries_own_malloc(rustc):
    symbols = subprocess.run(["nm", "-D", "--defined-only", rustc], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
    return re.search(r" T malloc$", symbols, re.MULTILINE) is not None


def check_leaks(rustc, library, work):
    """Runs rustc under valgrind on one use of every case; True when the
    library lost nothing."""
    source_bytes, expected = generate.generate(len(generate.CASES))
    source = os.path.join(work, "leaks.rs")
    with open(source, "wb") as f:
        f.write(source_bytes)
    log = os.path.join(work, "valgrind.log")
    start = time.monotonic()
    compiled = subprocess.run(
        ["valgrind", "--leak-check=full", "--show-leak-kinds=definite", "--keep-debuginfo=yes",
         "--num-callers=60", f"--log-file={log}",
         *rustc_command(rustc, library, source,
                        ["--error-format=json", "--emit=metadata", "--out-dir", work])],
        stderr=subprocess.PIPE, text=True)
    took = time.monotonic() - start
    # The macros ran under valgrind: every expected error came out.
    reported = collections.Counter(reported_errors(compiled.stderr))
    wanted = collections.Counter(error for e in expected for error in e.errors)
    ran = reported == wanted

    library_name = os.path.basename(library)
    totals = {"library": 0, "rustc": 0}
    with open(log) as f:
        text = f.read()
    # One record: the "definitely lost" line and its stack, up to a blank line.
    for record in re.split(r"\n==\d+== \n", text):
        lines = record.strip().splitlines()
        head = next((LOST.match(line) for line in lines if LOST.match(line)), None)
        if not head:
            continue
        lost = int((head.group(2) or head.group(1)).replace(",", ""))
        ours = any(library_name in line or "sulnor" in line for line in lines)
        totals["library" if ours else "rustc"] += lost
    summary = re.search(r"definitely lost: ([\d,]+) bytes in ([\d,]+) blocks", text)
    print(f"valgrind over rustc ({len(generate.CASES)} uses, one per case, "
          f"{sum(reported.values())} errors {'as expected' if ran else 'NOT as expected'}): "
          f"{took:.0f} s; definitely lost: {summary.group(1) if summary else 0} bytes in all, "
          f"{totals['library']} from the library, {totals['rustc']} from rustc; log: {log}")
    return ran and totals["library"] == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=3000, help="annotation uses (default 3000)")
    parser.add_argument("--rustc", default="rustc", help="the toolchain's rustc")
    parser.add_argument("--valgrind", action="store_true", help="also check for leaks")
    args = parser.parse_args()

    rustc, cargo, version = toolchain(args.rustc)
    print(f"rustc {version}: {rustc}")
    library = build_library(rustc, cargo, version)
    work = os.path.join(CRATE, "target", "load", f"crate-{version}")
    os.makedirs(work, exist_ok=True)
    ok = check_load(rustc, library, args.count, work)
    if args.valgrind:
        if carries_own_malloc(rustc):
            debian = "/usr/bin/rustc"
            if not os.path.exists(debian) or carries_own_malloc(debian):
                sys.exit(f"valgrind cannot see the blocks of {rustc}, which carries its own malloc,"
                         " and there is no Debian rustc to use instead (apt-get install rustc)")
            print(f"valgrind: {rustc} carries its own malloc; checking with {debian} instead")
            rustc, cargo, version = toolchain(debian)
            library = build_library(rustc, cargo, version)
            work = os.path.join(CRATE, "target", "load", f"crate-{version}")
            os.makedirs(work, exist_ok=True)
        ok = check_leaks(rustc, library, work) and ok
    print("load test: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
