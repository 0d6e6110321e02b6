"""The cargo homes that the build-cost benchmark builds with. Every cargo it
runs gets CARGO_HOME set to one of them, so that what a tree's dependencies
resolve to is chosen per tree, and no configuration of the user's own cargo
home (a registry replacement in ~/.cargo/config.toml, say) takes part.

A home is of one of two kinds:
- made: WORK/cargo-homes/NAME, made anew in every run, whose config.toml
  replaces crates-io with a directory source of links to the crates of some
  folders, each a directory source itself (a crate per subfolder with its
  `.cargo-checksum.json`, as Debian's packaged crates are); a crate of a
  later folder hides every version of that crate in the earlier ones, so
  that resolution cannot fall back to them;
- given: a folder of the user's, used as it is (cargo's caches go into it).
"""

import json
import os
import shutil
import tomllib
from pathlib import Path
from typing import NamedTuple

# Where Debian's librust-*-dev packages put their crates.
DEBIAN_REGISTRY = Path("/usr/share/cargo/registry")
DEFAULT = "debian"
NAME_CHARACTERS = "letters, digits, . _ -"


def is_name(text):
    """Whether `text` may name a home or a tree (it names folders too).

    >>> [is_name(text) for text in ("newer-cc", "cc1.2_x", "", "a/b", "{1}")]
    [True, True, False, False, False]
    """
    return bool(text) and all(c.isascii() and (c.isalnum() or c in "._-") for c in text)


def display(folder, repository):
    """`folder` as the tables name it: relative to the repository when it
    lies beside it, so that no path of the measuring machine shows.

    >>> display(Path("/w/shared/crates"), Path("/w/repo"))
    '../shared/crates'
    >>> display(Path("/usr/share/cargo/registry"), Path("/w/repo"))
    '/usr/share/cargo/registry'
    """
    if folder.is_relative_to(repository.parent):
        return os.path.relpath(folder, repository)
    return str(folder)


def visible_crates(folders):
    """The crate folders a made home links to, from each source folder's
    [(crate name, crate folder)]: a name of a later folder hides every
    crate folder of that name in the earlier ones.

    >>> visible_crates([[("cc", Path("/d/cc-1.0.73")), ("serde", Path("/d/serde-1.0.152"))],
    ...                 [("cc", Path("/s/cc-1.2.62")), ("shlex", Path("/s/shlex-1.3.0"))]])
    [PosixPath('/d/serde-1.0.152'), PosixPath('/s/cc-1.2.62'), PosixPath('/s/shlex-1.3.0')]
    """
    visible = []
    for crates in folders:
        hidden = {name for name, _ in crates}
        visible = [(name, path) for name, path in visible if name not in hidden] + crates
    return [path for _, path in visible]


def crates_in(folder):
    """[(crate name, crate folder)] of a directory source: every subfolder
    with a manifest (a README beside them is no crate)."""
    crates = []
    for entry in sorted(folder.iterdir()):
        manifest = entry / "Cargo.toml"
        if manifest.is_file():
            crates.append((tomllib.loads(manifest.read_text())["package"]["name"], entry))
    return crates


class MadeHome(NamedTuple):
    folders: tuple

    def describe(self, repository):
        return "crates of " + ", then ".join(display(f, repository) for f in self.folders)

    def make(self, name, work, repository):
        """(CARGO_HOME, None), or (None, why it cannot be made)."""
        absent = [folder for folder in self.folders if not folder.is_dir()]
        if absent:
            return None, f"{display(absent[0], repository)} is absent"
        home = work / "cargo-homes" / name
        shutil.rmtree(home, ignore_errors=True)
        crates = home / "crates"
        crates.mkdir(parents=True)
        for crate in visible_crates([crates_in(folder) for folder in self.folders]):
            (crates / crate.name).symlink_to(crate)
        # A TOML basic string is a JSON string for these characters.
        (home / "config.toml").write_text(
            '[source.crates-io]\nreplace-with = "bench-crates"\n\n'
            f"[source.bench-crates]\ndirectory = {json.dumps(str(crates))}\n")
        return home, None


class GivenHome(NamedTuple):
    path: Path
    # It takes crates from no folder that the runner knows of.
    folders = ()

    def describe(self, repository):
        return f"the cargo home {display(self.path, repository)}"

    def make(self, name, work, repository):
        if not self.path.is_dir():
            return None, f"{display(self.path, repository)} is not a folder"
        return self.path, None


def defaults(repository):
    """The homes known by name without an option: Debian's packaged crates,
    and the same with the crates of `../shared/crates` beside the repository
    (a newer cc and its dependencies) hiding Debian's of the same names."""
    return {DEFAULT: MadeHome((DEBIAN_REGISTRY,)),
            "newer-cc": MadeHome((DEBIAN_REGISTRY, repository.parent / "shared" / "crates"))}


def _named(text, option):
    name, _, value = text.partition("=")
    if not is_name(name) or not value:
        raise ValueError(f"{option} {text!r}: give NAME=..., NAME of {NAME_CHARACTERS}")
    return name, value


def parse_made(text):
    """(name, MadeHome) of a `--crates NAME=DIR[:DIR...]` argument.

    >>> parse_made("mine=/a:/b")
    ('mine', MadeHome(folders=(PosixPath('/a'), PosixPath('/b'))))
    >>> parse_made("=/a")
    Traceback (most recent call last):
    ValueError: --crates '=/a': give NAME=..., NAME of letters, digits, . _ -
    """
    name, value = _named(text, "--crates")
    return name, MadeHome(tuple(Path(folder).expanduser().absolute()
                                for folder in value.split(os.pathsep)))


def parse_given(text):
    """(name, GivenHome) of a `--cargo-home NAME=PATH` argument."""
    name, value = _named(text, "--cargo-home")
    return name, GivenHome(Path(value).expanduser().absolute())


def debian_packages(crates):
    """The Debian packages that put `crates` into DEBIAN_REGISTRY.

    >>> debian_packages(["serde_derive", "cc", "serde"])
    ['librust-cc-dev', 'librust-serde-derive-dev', 'librust-serde-dev']
    """
    return sorted(f"librust-{crate.replace('_', '-')}-dev" for crate in set(crates))
