"""Calling application callbacks from library threads."""
from __future__ import annotations

import sys
import threading
import traceback

_thread_state = threading.local()


def on_library_thread() -> bool:
    """True while the calling thread runs a callback of the library. Never raises."""
    return getattr(_thread_state, "depth", 0) > 0


class library_thread:
    """Marks the calling thread as running a library callback while inside `with`."""

    def __enter__(self):
        _thread_state.depth = getattr(_thread_state, "depth", 0) + 1

    def __exit__(self, *exc):
        _thread_state.depth -= 1
        return False


def call_safely(fn, *args) -> None:
    """Calls fn(*args); an exception it raises is printed to sys.stderr, never raised.

    Used on library threads, where an exception has nowhere to go: it must not
    cross back into the C library.
    """
    try:
        fn(*args)
    except BaseException:  # noqa: BLE001 - SystemExit too: the library thread must return
        try:
            print(f"hexlume: exception in callback {fn!r}:", file=sys.stderr)
            traceback.print_exc(file=sys.stderr)
        except BaseException:  # noqa: BLE001 - stderr itself may be gone at exit
            pass


class Handle:
    """What on_key, on_event and on_connection_change return: `remove()` stops the callback."""

    def __init__(self, remover):
        self._remover = remover
        self._lock = threading.Lock()

    def remove(self) -> None:
        """Stops the callback: once this returns it is not called again, except by a
        delivery already running on another thread. Idempotent; never raises. Any
        thread, also inside a callback."""
        with self._lock:
            remover, self._remover = self._remover, None
        if remover is not None:
            remover(self)

    @property
    def active(self) -> bool:
        """False once removed."""
        return self._remover is not None
