"""pip install ./python into a fresh virtual environment, offline, and the README's
example run from there against the simulator."""
import re
import shutil
import subprocess
import sys

import pytest

from conftest import LIBRARY, SOURCE, run_python


def readme_example() -> str:
    text = (SOURCE / "README.md").read_text()
    section = text[text.index("## From Python"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    root = tmp_path_factory.mktemp("install")
    # A copy: building in the source tree would leave build/ and egg-info there.
    source = root / "source"
    shutil.copytree(SOURCE / "python", source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    environment = root / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(environment)], check=True, timeout=120)
    python = environment / "bin" / "python"
    pip = [str(python), "-m", "pip", "install", "--no-index", "--disable-pip-version-check"]
    # Without build isolation the environment builds the wheel itself: setuptools
    # came with it, wheel comes from the system's wheel folder (python3-wheel-whl).
    steps = [pip + ["--find-links", "/usr/share/python-wheels", "wheel"],
             pip + ["--no-build-isolation", str(source)]]
    for step in steps:
        done = subprocess.run(step, capture_output=True, text=True, timeout=180)
        assert done.returncode == 0, done.stdout + done.stderr
    # The library in the environment's prefix, as `cmake --install --prefix` lays it.
    shutil.copy(LIBRARY, environment / "lib" / "libhexlume.so.3")
    return environment, root


def test_installed_package_finds_the_prefix_library(venv):
    environment, root = venv
    result = run_python("import hexlume\nprint(hexlume.__file__)\nprint(hexlume.library_path())",
                        root, python=str(environment / "bin" / "python"), cwd=str(root),
                        PYTHONPATH=None, HEXLUME_LIBRARY=None, LD_LIBRARY_PATH=None)
    assert result.returncode == 0, result.stderr
    module, library = result.stdout.split()
    assert module.startswith(str(environment)) and "site-packages" in module
    assert library == str(environment / "lib" / "libhexlume.so.3")


def test_readme_example_runs_from_the_environment(sim, venv):
    environment, root = venv
    result = run_python(readme_example(), sim.pipe_dir, python=str(environment / "bin" / "python"),
                        cwd=str(root), PYTHONPATH=None, HEXLUME_LIBRARY=None)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "host protocol 16 with 3 devices\nH is (255, 0, 0)\n"
