#!/usr/bin/env python3
"""Checks the layering of the C++ core: lists which folders of src/ each
folder includes, and fails when a folder includes one above it or folders
include each other in a cycle.

    scripts/check_layers.py [crate directory, default: support/sulnor_annotate]

The layers, from the floor up: a folder may include only itself and the
folders below it. The model host (model_host/, outside src/) stands above
them all: it may include any of the core's headers, and nothing in src/ may
include it. A quoted include is looked up as the compiler does, next to the
including file first, then under src/, then under the crate directory (where
"model_host/..." resolves); one found in none of these fails too, as does a
C++ file of src/ outside the known folders.
"""

import os
import re
import sys

LAYERS = ["tokens", "rendering", "parsing", "annotations", "host", "model_host"]
MODEL_HOST = "model_host"
SOURCE_SUFFIXES = (".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def folder_of(path, src, model_host):
    """The layer folder that holds `path`: the model host, or a folder of
    src/ ("." for src/ itself)."""
    if os.path.commonpath([path, model_host]) == model_host:
        return MODEL_HOST
    parts = os.path.relpath(path, src).split(os.sep)
    return parts[0] if len(parts) > 1 else "."


def resolve(include, including_file, search_path):
    for base in (os.path.dirname(including_file), *search_path):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def find_cycle(edges):
    """A list of folders that include each other in a circle, or None."""
    state = {}  # folder -> "open" while on the current path, "done" after

    def visit(folder, path):
        state[folder] = "open"
        path.append(folder)
        for target in sorted(edges.get(folder, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                cycle = visit(target, path)
                if cycle:
                    return cycle
        path.pop()
        state[folder] = "done"
        return None

    for folder in sorted(edges):
        if folder not in state:
            cycle = visit(folder, [])
            if cycle:
                return cycle
    return None


def main():
    default_crate = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                                 "sulnor_annotate")
    crate = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default_crate)
    src = os.path.join(crate, "src")
    model_host = os.path.join(crate, MODEL_HOST)
    search_path = (src, crate)
    rank = {name: index for index, name in enumerate(LAYERS)}
    edges = {}
    errors = []
    for root in (src, model_host):
        for directory, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                shown = os.path.relpath(path, crate)
                folder = folder_of(path, src, model_host)
                if folder not in rank:
                    errors.append(f"{shown}: outside the layers {', '.join(LAYERS)}")
                    continue
                edges.setdefault(folder, set())
                with open(path, encoding="utf-8") as source:
                    includes = INCLUDE.findall(source.read())
                for include in includes:
                    target_path = resolve(include, path, search_path)
                    if target_path is None:
                        errors.append(f'{shown}: #include "{include}" is not a file of the crate')
                        continue
                    target = folder_of(target_path, src, model_host)
                    if target == folder:
                        continue
                    edges[folder].add(target)
                    if target not in rank or rank[target] > rank[folder]:
                        errors.append(
                            f'{shown}: #include "{include}": {folder} may not include {target}')

    for folder in sorted(edges, key=lambda f: rank.get(f, len(LAYERS))):
        below = sorted(edges[folder], key=lambda f: rank.get(f, len(LAYERS)))
        print(f"{folder}: {', '.join(below) if below else '(nothing else)'}")
    cycle = find_cycle(edges)
    if cycle:
        errors.append("folders include each other: " + " -> ".join(cycle))
    for error in errors:
        print(f"layering: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
