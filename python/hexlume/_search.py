"""Where the shared library is looked for, and loading it."""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import List, Mapping, Optional, Tuple

from . import _native
from .errors import LibraryNotFound

LINUX_NAME = "libhexlume.so.3"
WINDOWS_NAME = "hexlume.dll"
# CMake's install prefix when none is given.
DEFAULT_PREFIXES = {"posix": ("/usr/local",), "nt": ("C:/Program Files/Hexlume",)}

PACKAGE_DIR = Path(__file__).resolve().parent


def _install_prefixes(package_dir: Path) -> List[Path]:
    # An installed package lies in PREFIX/lib/pythonX.Y/site-packages (POSIX) or
    # PREFIX/Lib/site-packages (Windows): the library of the same prefix is near.
    found = []
    for parent in package_dir.parents:
        if parent.name.lower() == "lib":
            found.append(parent.parent)
    return found


def candidates(environ: Mapping[str, str], package_dir: Path = PACKAGE_DIR,
               platform: str = os.name, prefix: str = sys.prefix) -> List[Tuple[str, str]]:
    """The places to try in order, as (what, path or loader name) pairs.

    HEXLUME_LIBRARY comes first and, when set, must be an absolute path: a
    relative one would depend on the working directory, so it is taken as it
    is and fails to load. Never raises; thread-safe (reads only its arguments).
    """
    name = WINDOWS_NAME if platform == "nt" else LINUX_NAME
    libdir = "bin" if platform == "nt" else "lib"
    places: List[Tuple[str, str]] = []
    explicit = environ.get("HEXLUME_LIBRARY")
    if explicit:
        places.append(("HEXLUME_LIBRARY", explicit))
    places.append(("beside the package", str(package_dir / name)))
    prefixes = [Path(prefix)] + _install_prefixes(package_dir)
    prefixes += [Path(p) for p in DEFAULT_PREFIXES.get(platform, ())]
    seen = set()
    for root in prefixes:
        path = str(root / libdir / name)
        if path not in seen:
            seen.add(path)
            places.append(("install prefix", path))
    places.append(("system loader", name))
    return places


def _open(what: str, where: str) -> ctypes.CDLL:
    if what == "HEXLUME_LIBRARY" and not os.path.isabs(where):
        raise OSError("not an absolute path")
    if what != "system loader" and not os.path.isfile(where):
        raise OSError("no such file")
    return _native.declare(ctypes.CDLL(where))


def load(environ: Optional[Mapping[str, str]] = None) -> Tuple[ctypes.CDLL, str]:
    """Loads the first library that opens and has every export.

    Returns (library, path or name it was found under). Raises LibraryNotFound
    listing every place tried and why each failed. Thread-safe.
    """
    tried = []
    for what, where in candidates(os.environ if environ is None else environ):
        try:
            return _open(what, where), where
        except (OSError, AttributeError) as error:
            tried.append(f"{what}: {where} ({error})")
    raise LibraryNotFound("the Hexlume library was not found; tried:\n  " + "\n  ".join(tried))


_lock = threading.Lock()
_loaded: Optional[Tuple[ctypes.CDLL, str]] = None


def library() -> ctypes.CDLL:
    """The process's one library, loaded at the first call. Raises LibraryNotFound."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = load()
        return _loaded[0]


def library_path() -> str:
    """Where the loaded library was found (loads it first). Raises LibraryNotFound."""
    library()
    assert _loaded is not None
    return _loaded[1]
