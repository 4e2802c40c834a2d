"""The process-wide state over the C library: one connection, its callbacks, and
what a reconnection puts back.

The C library has one connection per process, so every Client shares this.
Its lock guards Python state only and is never held across a C call; the
C lock serialises the C sequences that must not interleave (a reconnection,
a first registration). Callbacks run on library threads while the library
holds its notification lock, so there the C lock is only tried, never waited
for: waiting could deadlock with a thread that holds it and waits in C for
that same notification lock.
"""
from __future__ import annotations

import atexit
import ctypes
import itertools
import threading
import time
from typing import Callable, Dict, Optional

from . import _native, _search
from ._dispatch import Handle, call_safely, library_thread, on_library_thread
from .errors import HostUnreachable, HexlumeError, from_code
from .types import DeviceConnectionEvent, KeyEvent, ProtocolDetails


def _text(raw: Optional[bytes]) -> Optional[str]:
    return None if raw is None else raw.decode("utf-8", "replace")


class Session:
    def __init__(self):
        self._lock = threading.Lock()
        self._c_lock = threading.Lock()
        self._lib: Optional[ctypes.CDLL] = None
        self.generation = 0
        self._key_registered = -1
        self._subscribed = -1
        self.key_handlers: Dict[Handle, Callable] = {}
        self.event_handlers: Dict[Handle, Callable] = {}
        self.listeners: Dict[Handle, Callable] = {}
        self.priority: Optional[int] = None
        self.control_holders = 0
        self._pending: Dict[int, tuple] = {}
        self._tokens = itertools.count(1)
        self._closing = False
        # Kept for the life of the process: the library may call them until it ends.
        self.key_trampoline = _native.KeyPressCallback(self._on_key)
        self.event_trampoline = _native.EventCallback(self._on_event)
        self.async_trampoline = _native.AsyncCallback(self._on_completion)

    # -- the library --------------------------------------------------------
    @property
    def lib(self) -> ctypes.CDLL:
        """The loaded library. Raises LibraryNotFound."""
        if self._lib is None:
            self._lib = _search.library()
        return self._lib

    def fail(self, what: str) -> HexlumeError:
        """The exception for the calling thread's last error."""
        return from_code(self.lib.HexlumeGetLastError(), what)

    def c_lock(self) -> "_CLock":
        return _CLock(self._c_lock)

    # -- handshake and reconnection ----------------------------------------
    def handshake(self) -> ProtocolDetails:
        """Handshake, then restores registrations, subscription, priority and control
        on the connection it leaves. Raises HostUnreachable (no host) or what a
        restoring call raised. Takes the C lock."""
        with self.c_lock():
            details = self.lib.HexlumePerformProtocolHandshake()
            if self.lib.HexlumeGetLastError() != 0:
                raise self.fail("handshake")
            # A handshake that reconnected forgot the key-press callbacks; one that
            # did not keeps them. A new generation makes either case correct: the
            # trampoline ignores calls made with an older one.
            with self._lock:
                self.generation += 1
            self._restore()
        return ProtocolDetails(
            sdk_version=_text(details.sdkVersion) or "",
            server_version=_text(details.serverVersion),
            sdk_protocol_version=details.sdkProtocolVersion,
            server_protocol_version=details.serverProtocolVersion,
            breaking_changes=bool(details.breakingChanges))

    def _restore(self) -> None:
        lib = self.lib
        if self.key_handlers:
            self._register_keys()
        if self.event_handlers:
            self._subscribe()
        if self.priority is not None and not lib.HexlumeSetLayerPriority(self.priority):
            raise self.fail("restoring the layer priority")
        if self.control_holders > 0 and not lib.HexlumeRequestControl(0):
            raise self.fail("restoring control")

    def reconnect(self) -> ProtocolDetails:
        """Tells the listeners the connection went, handshakes and restores (see
        handshake), tells them it is back. Raises as handshake."""
        self._tell(False)
        details = self.handshake()
        self._tell(True)
        return details

    def _tell(self, connected: bool) -> None:
        with self._lock:
            listeners = list(self.listeners.items())
        for handle, fn in listeners:
            if handle.active:
                call_safely(fn, connected)

    # -- key presses and events --------------------------------------------
    def _register_keys(self) -> None:
        generation = self.generation
        if not self.lib.HexlumeRegisterKeypressCallback(self.key_trampoline, generation):
            raise self.fail("registering for key presses")
        self._key_registered = generation

    def _subscribe(self) -> None:
        generation = self.generation
        if not self.lib.HexlumeSubscribeForEvents(self.event_trampoline, generation):
            raise self.fail("subscribing to events")
        self._subscribed = generation

    def add_handler(self, table: Dict[Handle, Callable], fn: Callable, remover) -> Handle:
        """Adds fn to the key or event table, registering or subscribing first when
        this connection has none. Raises what the registration raised; nothing is
        added then."""
        handle = Handle(remover)
        keys = table is self.key_handlers
        # In the table before registering: a reconnection made meanwhile by another
        # thread then registers for it too.
        with self._lock:
            table[handle] = fn
        try:
            if (self._key_registered if keys else self._subscribed) != self.generation:
                with self.c_lock():
                    if (self._key_registered if keys else self._subscribed) != self.generation:
                        self._register_keys() if keys else self._subscribe()
        except BaseException:
            with self._lock:
                table.pop(handle, None)
            raise
        return handle

    def remove_handler(self, table: Dict[Handle, Callable], handle: Handle) -> None:
        """Takes a handle out; the last event handler also unsubscribes (best effort:
        the C library clears its callback whatever the host says)."""
        with self._lock:
            table.pop(handle, None)
            last_event = table is self.event_handlers and not table
        if last_event and self._subscribed == self.generation:
            try:
                with self.c_lock():
                    if not self.event_handlers:
                        self._subscribed = -1
                        self.lib.HexlumeUnsubscribeFromEvents()
            except HexlumeError:
                pass  # another thread is reconnecting; nothing will reach us anyway

    def _dispatch(self, table: Dict[Handle, Callable], *args) -> None:
        with self._lock:
            handlers = list(table.items())
        with library_thread():
            for handle, fn in handlers:
                if handle.active:
                    call_safely(fn, *args)

    def _on_key(self, context, vendor_key, pressed):
        if self._closing or (context or 0) != self.generation:
            return
        self._dispatch(self.key_handlers, int(vendor_key), bool(pressed))

    def _on_event(self, context, event_pointer):
        if self._closing or (context or 0) != self.generation or not event_pointer:
            return
        event = event_pointer.contents
        if event.id == _native.EVENT_KEY_PRESS and event.payload:
            raw = ctypes.cast(event.payload, ctypes.POINTER(_native.KeyEvent)).contents
            copy = KeyEvent(_text(raw.deviceId), int(raw.vendorKey), bool(raw.pressed))
        elif event.id == _native.EVENT_DEVICE_CONNECTION_CHANGED and event.payload:
            raw = ctypes.cast(event.payload, ctypes.POINTER(_native.DeviceConnectionEvent)).contents
            copy = DeviceConnectionEvent(_text(raw.deviceId), bool(raw.isConnected))
        else:
            return
        self._dispatch(self.event_handlers, copy)

    # -- asynchronous completions ------------------------------------------
    def queue(self, start: Callable[[object, int], bool], callback: Optional[Callable], what: str) -> None:
        """Runs start(trampoline, token) for an asynchronous export; callback(error)
        gets None or the exception when the worker has the answer. Raises what
        the export's own checks raised; callback is then never called."""
        token = next(self._tokens)
        with self._lock:
            self._pending[token] = (callback, what)
        if not start(self.async_trampoline, token):
            with self._lock:
                self._pending.pop(token, None)
            raise self.fail(what)

    def _on_completion(self, context, result, error):
        with self._lock:
            callback, what = self._pending.pop(context or 0, (None, ""))
        if callback is None or self._closing:
            return
        failure = None if result and error == 0 else from_code(int(error), what)
        with library_thread():
            call_safely(callback, failure)

    def _at_exit(self) -> None:
        # Calls into a finalised interpreter would hang the library's threads:
        # let the workers answer what is queued, then ignore everything.
        deadline = time.monotonic() + 1.0
        while self._pending and time.monotonic() < deadline:
            time.sleep(0.01)
        self._closing = True
        if self._lib is not None and self._subscribed == self.generation:
            self._lib.HexlumeUnsubscribeFromEvents()


class _CLock:
    """The C lock: waited for on application threads, only tried inside callbacks."""

    def __init__(self, lock: threading.Lock):
        self._lock = lock

    def __enter__(self):
        if on_library_thread():
            if not self._lock.acquire(blocking=False):
                raise HostUnreachable("another thread is reconnecting or registering; "
                                      "not waited for inside a callback", 1)
        else:
            self._lock.acquire()

    def __exit__(self, *exc):
        self._lock.release()
        return False


SESSION = Session()
atexit.register(SESSION._at_exit)
