"""Finding the shared library: the order of the places, and loading from each."""
import glob
import shutil
from pathlib import Path, PurePosixPath

import pytest

from conftest import LIBRARY, SOURCE, run_python
from hexlume import _search

VENV_PACKAGE = Path("/venv/lib/python3.11/site-packages/hexlume")


@pytest.mark.parametrize("environ, package_dir, platform, prefix, expected", [
    ({}, VENV_PACKAGE, "posix", "/venv", [
        ("beside the package", "/venv/lib/python3.11/site-packages/hexlume/libhexlume.so.3"),
        ("install prefix", "/venv/lib/libhexlume.so.3"),
        ("install prefix", "/usr/local/lib/libhexlume.so.3"),
        ("system loader", "libhexlume.so.3")]),
    ({"HEXLUME_LIBRARY": "/opt/x/libhexlume.so.3"}, Path("/src/python/hexlume"), "posix", "/usr", [
        ("HEXLUME_LIBRARY", "/opt/x/libhexlume.so.3"),
        ("beside the package", "/src/python/hexlume/libhexlume.so.3"),
        ("install prefix", "/usr/lib/libhexlume.so.3"),
        ("install prefix", "/usr/local/lib/libhexlume.so.3"),
        ("system loader", "libhexlume.so.3")]),
    # A package installed with --prefix into the library's own prefix.
    ({"HEXLUME_LIBRARY": ""}, Path("/opt/hexlume/lib/python3.11/site-packages/hexlume"), "posix",
     "/usr", [
        ("beside the package", "/opt/hexlume/lib/python3.11/site-packages/hexlume/libhexlume.so.3"),
        ("install prefix", "/usr/lib/libhexlume.so.3"),
        ("install prefix", "/opt/hexlume/lib/libhexlume.so.3"),
        ("install prefix", "/usr/local/lib/libhexlume.so.3"),
        ("system loader", "libhexlume.so.3")]),
    ({}, Path("/py/Lib/site-packages/hexlume"), "nt", "/py", [
        ("beside the package", "/py/Lib/site-packages/hexlume/hexlume.dll"),
        ("install prefix", "/py/bin/hexlume.dll"),
        ("install prefix", "C:/Program Files/Hexlume/bin/hexlume.dll"),
        ("system loader", "hexlume.dll")]),
], ids=["venv", "explicit", "shared prefix", "windows"])
def test_places_in_order(environ, package_dir, platform, prefix, expected):
    got = _search.candidates(environ, package_dir, platform, prefix)
    assert [(what, str(PurePosixPath(Path(where)))) for what, where in got] == expected


def _library_path(tmp_path, **env):
    return run_python("import hexlume\nprint(hexlume.library_path())", tmp_path,
                      LD_LIBRARY_PATH=None, **env)


def test_nothing_loads_lists_every_place(tmp_path):
    result = _library_path(tmp_path, HEXLUME_LIBRARY=str(tmp_path / "missing.so"))
    assert result.returncode != 0
    assert "LibraryNotFound" in result.stderr
    for place in (f"HEXLUME_LIBRARY: {tmp_path / 'missing.so'} (no such file)",
                  "beside the package: ", "install prefix: /usr/local/lib/libhexlume.so.3",
                  "system loader: libhexlume.so.3"):
        assert place in result.stderr


def test_relative_explicit_path_is_refused(tmp_path):
    # It names a real file from this working directory, yet is not loaded.
    relative = str(LIBRARY.relative_to(SOURCE))
    result = run_python("import hexlume\nprint(hexlume.library_path())", tmp_path, cwd=str(SOURCE),
                        LD_LIBRARY_PATH=None, HEXLUME_LIBRARY=relative)
    assert f"HEXLUME_LIBRARY: {relative} (not an absolute path)" in result.stderr


def test_a_library_without_the_exports_is_passed_over(tmp_path):
    others = glob.glob("/usr/lib/*/libm.so.6") + glob.glob("/lib/*/libm.so.6")
    if not others:
        pytest.skip("no libm.so.6 to try")
    result = _library_path(tmp_path, HEXLUME_LIBRARY=others[0])
    assert f"HEXLUME_LIBRARY: {others[0]} (" in result.stderr
    assert "undefined symbol: Hexlume" in result.stderr


@pytest.mark.parametrize("where", ["beside the package", "system loader"])
def test_found_without_hexlume_library(tmp_path, where):
    if where == "beside the package":
        package = tmp_path / "site" / "hexlume"
        shutil.copytree(SOURCE / "python" / "hexlume", package,
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(LIBRARY, package / "libhexlume.so.3")
        result = _library_path(tmp_path, HEXLUME_LIBRARY=None, PYTHONPATH=str(tmp_path / "site"))
        expected = str(package / "libhexlume.so.3")
    else:
        result = run_python("import hexlume\nprint(hexlume.library_path())", tmp_path,
                            HEXLUME_LIBRARY=None, LD_LIBRARY_PATH=str(LIBRARY.parent))
        expected = "libhexlume.so.3"
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == expected
