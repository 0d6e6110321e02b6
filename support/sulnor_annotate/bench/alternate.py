#!/usr/bin/env python3
"""Commands timed against each other in one run, as build_cost.py times
builds: every round runs each command once on two pinned cores (`taskset -c
A,B`), in the order given in the odd rounds and reversed in the even ones,
after one untimed round that also checks every command. CPU is user + sys
of the command and every process it waited for. Prints the medians and each
command's per-round ratios to the first command's (build_cost.py's table).

A command is one shell-quoted argument, `NAME=COMMAND`, run without a shell;
`env -C DIR VAR=VALUE COMMAND...` runs it in another folder with variables
set.

Usage: python3 bench/alternate.py --cores A,B --rounds N NAME=COMMAND NAME=COMMAND...
"""

import argparse
import os
import shlex
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
# Leave no bytecode folder in the source tree.
sys.dont_write_bytecode = True

import build_cost  # noqa: E402
import builds  # noqa: E402
import cargo_homes  # noqa: E402


def parse_command(text):
    """A `NAME=COMMAND` argument: the name and the command's words.

    >>> parse_command("core-172f522=env -C 'a dir' c++ -c build/core.cc")
    ('core-172f522', ['env', '-C', 'a dir', 'c++', '-c', 'build/core.cc'])
    >>> parse_command("a b=true")
    Traceback (most recent call last):
    argparse.ArgumentTypeError: 'a b=true': NAME=COMMAND, NAME of letters, digits, . _ -
    """
    name, equals, command = text.partition("=")
    words = shlex.split(command)
    if not (equals and cargo_homes.is_name(name) and words):
        raise argparse.ArgumentTypeError(
            f"{text!r}: NAME=COMMAND, NAME of {cargo_homes.NAME_CHARACTERS}")
    return name, words


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cores", required=True, type=builds.parse_cores,
                        help="the two cores every command runs on (A,B)")
    parser.add_argument("--rounds", type=int, default=9, help="timed rounds")
    parser.add_argument("commands", nargs="+", type=parse_command, metavar="NAME=COMMAND")
    args = parser.parse_args()
    names = [name for name, _ in args.commands]
    if len(set(names)) != len(names) or args.rounds < 1:
        parser.error("distinct names, at least one round")

    def run(words):
        return lambda: builds.timed(["taskset", "-c", args.cores, *words], os.environ)

    load = os.getloadavg()[0]
    plan = {"commands": [(name, run(words)) for name, words in args.commands]}
    try:
        timings, durations = build_cost.run_rounds(plan, args.rounds)
    except RuntimeError as failed:
        raise SystemExit(str(failed)) from None
    print(f"`taskset -c {args.cores}`, {args.rounds} alternating rounds after one untimed; "
          f"load average {load:.1f} at the start, {os.getloadavg()[0]:.1f} at the end.\n")
    print("\n".join(build_cost.build_table("Commands", timings["commands"], names[:1],
                                               "command")))
    for name, words in args.commands:
        print(f"- {name}: `{shlex.join(words)}`")
    return 0


if __name__ == "__main__":
    sys.exit(main())
