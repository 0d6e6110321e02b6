#!/usr/bin/env python3
"""Checks the layering of the C++ core: lists which folders of src/ each
folder includes, and fails when a folder includes one above it.

    scripts/check_layers.py [src directory, default: the crate's src/]

The layers, from the floor up: a folder may include only itself and the
folders below it. The layers are a total order, so folders that include each
other in a cycle always have an upward include among them, reported as such. A quoted include is looked up as the compiler does, next to
the including file first, then under src/; one found in neither place fails
too, as does a C++ file outside the known folders.
"""

import os
import re
import sys

LAYERS = ["tokens", "rendering", "parsing", "annotations", "host"]
SOURCE_SUFFIXES = (".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def folder_of(path, src):
    """The folder of src/ that holds `path`, "." for src/ itself."""
    relative = os.path.relpath(path, src)
    parts = relative.split(os.sep)
    return parts[0] if len(parts) > 1 else "."


def resolve(include, including_file, src):
    for base in (os.path.dirname(including_file), src):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def main():
    crate = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                         "sulnor_annotate")
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(crate, "src"))
    rank = {name: index for index, name in enumerate(LAYERS)}
    edges = {}
    errors = []
    for directory, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            shown = os.path.relpath(path, src)
            folder = folder_of(path, src)
            if folder not in rank:
                errors.append(f"{shown}: outside the layers {', '.join(LAYERS)}")
                continue
            edges.setdefault(folder, set())
            with open(path, encoding="utf-8") as source:
                includes = INCLUDE.findall(source.read())
            for include in includes:
                target_path = resolve(include, path, src)
                if target_path is None:
                    errors.append(f'{shown}: #include "{include}" is not a file under src/')
                    continue
                target = folder_of(target_path, src)
                if target == folder:
                    continue
                edges[folder].add(target)
                if target not in rank or rank[target] > rank[folder]:
                    errors.append(f'{shown}: #include "{include}": {folder} may not include {target}')

    for folder in sorted(edges, key=lambda f: rank.get(f, len(LAYERS))):
        below = sorted(edges[folder], key=lambda f: rank.get(f, len(LAYERS)))
        print(f"{folder}: {', '.join(below) if below else '(nothing else)'}")
    for error in errors:
        print(f"layering: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
