#!/usr/bin/env python3
"""Reads a callgrind profile of rustc and splits out what one shared object
(the proc-macro library) costs.

For the library it reports: the instructions of every call into it from
outside (the macro invocations, and its load-time initialisers), the
instructions executed in its own code, and the calls it makes out of it,
grouped by the object they land in (the compiler's bridge, the C and C++
runtimes) with the heaviest called functions.

Usage: callgrind_profile.py PROFILE LIBRARY_PATH
"""

import collections
import re
import sys

_NAME = re.compile(r"^\((\d+)\)(?: (.*))?$")


class Profile:
    """Instruction counts of one callgrind profile (event Ir only)."""

    def __init__(self, path):
        self.total = 0
        self.self_by_object = collections.Counter()
        # (caller object, callee object) -> inclusive instructions of calls.
        self.calls_between = collections.Counter()
        # (caller object, callee object, callee function) -> instructions.
        self.calls_to_function = collections.Counter()
        # (object, function) -> self instructions.
        self.self_by_function = collections.Counter()
        # (object, function) -> inclusive instructions of the calls it makes.
        self.calls_from_function = collections.Counter()
        self._parse(path)

    def _parse(self, path):
        names = {"ob": {}, "fn": {}}
        obj = fn = None
        call_obj = call_fn = None
        pending_call = False
        with open(path, encoding="utf-8", errors="replace") as profile:
            for line in profile:
                first = line[:1]
                if first.isdigit() or first in "+-*":
                    cost = int(line.split()[1]) if len(line.split()) > 1 else 0
                    if pending_call:
                        target = call_obj if call_obj is not None else obj
                        self.calls_between[(obj, target)] += cost
                        self.calls_to_function[(obj, target, call_fn)] += cost
                        self.calls_from_function[(obj, fn)] += cost
                        pending_call = False
                        call_obj = None
                    else:
                        self.self_by_object[obj] += cost
                        self.self_by_function[(obj, fn)] += cost
                    continue
                if line.startswith(("summary:", "totals:")):
                    self.total = int(line.split()[1])
                    continue
                key, _, value = line.rstrip("\n").partition("=")
                if key in ("ob", "cob"):
                    resolved = self._resolve(names["ob"], value)
                    if key == "ob":
                        obj = resolved
                    else:
                        call_obj = resolved
                elif key in ("fn", "cfn"):
                    resolved = self._resolve(names["fn"], value)
                    if key == "fn":
                        fn = resolved
                        call_obj = None
                    else:
                        call_fn = resolved
                elif key == "calls":
                    pending_call = True

    @staticmethod
    def _resolve(table, value):
        match = _NAME.match(value.strip())
        if not match:
            return value.strip()
        if match.group(2) is not None:
            table[match.group(1)] = match.group(2)
        return table.get(match.group(1), value)

    def inclusive(self, obj, function):
        """Instructions of `function` in `obj` and of everything it calls."""
        key = (obj, function)
        return self.self_by_function[key] + self.calls_from_function[key]

    def object_matching(self, path):
        """The profile's name for the object at `path` (or None)."""
        return path if path in self.self_by_object else None

    def library_share(self, library):
        """What the object `library` costs, as a dict of figures."""
        entered = sum(cost for (caller, callee), cost in self.calls_between.items()
                      if callee == library and caller != library)
        outgoing = collections.Counter()
        heaviest = collections.Counter()
        for (caller, callee, function), cost in self.calls_to_function.items():
            if caller == library and callee != library:
                outgoing[callee] += cost
                heaviest[(callee, function)] += cost
        return {
            "entered": entered,
            "self": self.self_by_object[library],
            "outgoing": outgoing,
            "heaviest": heaviest,
        }


def _short(obj):
    return obj.rsplit("/", 1)[-1] if obj else "?"


def report(path, library_path):
    """A text report of the library's share in the profile at `path`."""
    profile = Profile(path)
    library = profile.object_matching(library_path)
    lines = [f"total instructions: {profile.total:,}"]
    if library is None:
        lines.append(f"{library_path} does not appear in the profile")
        return "\n".join(lines)
    share = profile.library_share(library)
    lines.append(f"calls into the library (inclusive): {share['entered']:,}")
    lines.append(f"  executed in the library's own code: {share['self']:,}")
    for callee, cost in share["outgoing"].most_common():
        lines.append(f"  called from it into {_short(callee)}: {cost:,}")
    lines.append("heaviest functions it calls outside itself:")
    for (callee, function), cost in share["heaviest"].most_common(12):
        lines.append(f"  {cost:>12,}  {_short(callee)}: {function[:110]}")
    lines.append("heaviest functions of its own code (self):")
    own = collections.Counter({fn: cost for (obj, fn), cost in profile.self_by_function.items()
                               if obj == library})
    for function, cost in own.most_common(12):
        lines.append(f"  {cost:>12,}  {function[:120]}")
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    print(report(argv[1], argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
