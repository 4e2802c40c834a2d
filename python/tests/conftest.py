"""The simulator and the library for the suite.

The library reads HEXLUME_PIPE_DIR once, at its first pipe, so this module
points it at a private folder before any test can load the library: every
test of the session shares that one simulator. Tests that need another host
(an old protocol, none at all) run in a child process with a folder of its own.
"""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("HEXLUME_BUILD_DIR", SOURCE / "build" / "linux")).resolve()
LIBRARY = BUILD / "libhexlume.so.3"
HOSTSIM = BUILD / "hexlume-hostsim"
CLI = BUILD / "hexlume"

_work = Path(tempfile.mkdtemp(prefix="hexlume-python-"))
os.environ["HEXLUME_PIPE_DIR"] = str(_work / "pipes")
os.environ.setdefault("HEXLUME_LIBRARY", str(LIBRARY))
(_work / "pipes").mkdir()
sys.path.insert(0, str(SOURCE / "python"))

WAIT = 10.0  # seconds: turns a hang into a failure


class Simulator:
    """hexlume-hostsim --verbose in a pipe folder, commands on stdin, every output
    line (stderr too) kept in order."""

    def __init__(self, pipe_dir: Path, *options: str):
        self.pipe_dir = pipe_dir
        env = dict(os.environ, HEXLUME_PIPE_DIR=str(pipe_dir))
        self.process = subprocess.Popen([str(HOSTSIM), "--verbose", *options], env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, bufsize=1)
        self.lines: list = []
        self._changed = threading.Condition()
        self._markers = 0
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for("serving")

    def _read(self):
        for line in self.process.stdout:
            with self._changed:
                self.lines.append(line.rstrip("\n"))
                self._changed.notify_all()

    def mark(self) -> int:
        """Index of the next line to come."""
        with self._changed:
            return len(self.lines)

    def wait_for(self, pattern: str, after: int = 0, timeout: float = WAIT) -> int:
        """Index of the first line from `after` on matching the regex; fails on time-out."""
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for i in range(after, len(self.lines)):
                    if expression.search(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0:
                    pytest.fail(f"no line matching {pattern!r}; simulator said:\n" +
                                "\n".join(self.lines[-40:]))
                self._changed.wait(left)

    def command(self, line: str) -> None:
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def run(self, line: str) -> list:
        """Runs a command and returns what it printed."""
        self._markers += 1
        marker = f"end-of-output-{self._markers}"
        start = self.mark()
        self.command(line)
        self.command(marker)
        end = self.wait_for(re.escape(f"unknown command '{marker}'"), start)
        return self.lines[start:end]

    def requests(self, after: int, before: int = None) -> list:
        """The request texts received between two marks."""
        with self._changed:
            chosen = self.lines[after:before]
        return [line for line in chosen if re.match(r"client \d+: \{", line)]

    def requests_until(self, client, after: int) -> list:
        """The requests received from `after` on, up to a device count that this
        sends as a sentinel (left out): all that the calls before it sent."""
        client.device_count()
        end = self.wait_for(r"client \d+: \{.*HexlumeGetDeviceCount", after)
        return self.requests(after, end)

    def client_status(self, client_number: int) -> str:
        """The status line of one client ("" when it has none)."""
        for line in self.run("status"):
            if line.startswith(f"  client {client_number}:"):
                return line
        return ""

    def stop(self) -> None:
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.stdin.close()
                self.process.wait(WAIT)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


@pytest.fixture(scope="session")
def sim():
    simulator = Simulator(_work / "pipes")
    yield simulator
    simulator.stop()
    shutil.rmtree(_work, ignore_errors=True)


@pytest.fixture
def client(sim):
    import hexlume
    with hexlume.connect() as connected:
        sim.requests_until(connected, sim.mark())  # every earlier line read
        yield connected


def our_client_number(sim: Simulator, client) -> int:
    """The simulator's number for this process's connection, from a request it sees."""
    start = sim.mark()
    client.device_count()
    line = sim.wait_for(r"client \d+: \{.*HexlumeGetDeviceCount", start)
    return int(re.match(r"client (\d+):", sim.lines[line]).group(1))


@pytest.fixture
def private_dir():
    """A pipe folder for a child process and its own simulator; short, since a
    socket's path has a small length limit."""
    folder = Path(tempfile.mkdtemp(prefix="hxl-"))
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def run_python(code: str, pipe_dir: Path, python: str = sys.executable, cwd=None, **env) -> subprocess.CompletedProcess:
    """Runs code in a child interpreter that imports the package from the source tree."""
    environment = dict(os.environ, HEXLUME_PIPE_DIR=str(pipe_dir),
                       PYTHONPATH=str(SOURCE / "python"))
    for name, value in env.items():  # None takes a variable out
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return subprocess.run([python, "-c", code], env=environment, text=True, capture_output=True,
                          timeout=60, cwd=cwd)
