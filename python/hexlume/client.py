"""The Client: the Pythonic face of the 22 exports."""
from __future__ import annotations

import ctypes
import threading
from typing import Callable, Dict, Iterable, List, Mapping, Optional, Union

from . import _native
from ._dispatch import Handle
from ._session import SESSION, Session
from .colors import ColorLike, Rgb, color_list, id_list
from .errors import HostUnreachable, InvalidArgument
from .frame import Frame
from .types import AccessMode, Channel, ChannelDevice, Device, LedColor, LedPosition, ProtocolDetails

Colors = Union[Mapping[int, ColorLike], Iterable[LedColor]]


def _index(value, what: str = "a device index") -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 0x7FFFFFFF:
        raise InvalidArgument(f"{what} must be a whole number from 0, not {value!r}")
    return value


def _property_id(value, bit: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 0x7FFFFFFF \
            or not value & bit:
        raise InvalidArgument(f"a property id here has bit {bit:#x}, not {value!r}")
    return value


def connect(reconnect: bool = True) -> "Client":
    """Connects to the host and returns a Client.

    reconnect: when a call finds the connection broken, handshake again,
    restore what the process had set up and retry the call once (see the
    package README). Raises HostUnreachable when no host answers,
    LibraryNotFound when the library cannot be loaded. Any thread.
    """
    return Client(SESSION, reconnect)


class Client:
    """One application's use of the process's connection. Thread-safe: any method
    may be called from any thread, also inside callbacks (where a reconnection
    another thread is making is not waited for: HostUnreachable)."""

    def __init__(self, session: Session, reconnect: bool):
        self._session = session
        self._reconnect = reconnect
        self._handles: Dict[Handle, None] = {}
        self._control = 0
        self._lock = threading.Lock()
        self.details: ProtocolDetails = session.handshake()

    # -- plumbing -----------------------------------------------------------
    def _call(self, op: Callable):
        try:
            return op()
        except HostUnreachable:
            if not self._reconnect:
                raise
            self.details = self._session.reconnect()
            return op()

    def _check(self, ok: bool, what: str) -> None:
        if not ok:
            raise self._session.fail(what)

    def _own(self, handle: Handle) -> Handle:
        with self._lock:
            self._handles[handle] = None
        return handle

    def reconnect(self) -> ProtocolDetails:
        """Handshakes again now and restores what the process set up (handlers,
        control, priority). Returns the new details. Raises HostUnreachable."""
        self.details = self._session.reconnect()
        return self.details

    def close(self) -> None:
        """Removes this client's callbacks and gives back the control it holds. The
        process's connection stays (the C library has no disconnect). Never raises."""
        with self._lock:
            handles, self._handles = list(self._handles), {}
        for handle in handles:
            handle.remove()
        while self._control:
            try:
                self._release_control()
            except Exception:  # noqa: BLE001 - close must not fail half-way
                self._control = 0

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc) -> bool:
        self.close()
        return False

    # -- devices ------------------------------------------------------------
    def device_count(self) -> int:
        """Number of devices the host lists. Raises HostUnreachable, NoHandshake."""
        def op():
            count = self._session.lib.HexlumeGetDeviceCount()
            if count < 0:
                raise self._session.fail("device count")
            return count
        return self._call(op)

    def device(self, index: int) -> Device:
        """The device at `index`. Raises InvalidArgument (no such device), HostUnreachable."""
        index = _index(index)

        def op():
            info = self._session.lib.HexlumeGetDeviceInfo(index)
            if not info:
                raise self._session.fail(f"device {index}")
            return _device(index, info.contents)
        return self._call(op)

    def devices(self) -> List[Device]:
        """Every device in list order. Raises HostUnreachable."""
        return [self.device(i) for i in range(self.device_count())]

    def positions(self, device: Optional[int] = None) -> List[LedPosition]:
        """Where the LEDs lie: of every device, or of one (host protocol 3).
        Raises InvalidArgument, ProtocolMismatch, HostUnreachable, HostError."""
        lib = self._session.lib
        if device is not None:
            device = _index(device)

        def op():
            got = lib.HexlumeGetLedPositions() if device is None else \
                lib.HexlumeGetLedPositionsByDeviceIndex(device)
            if not got:
                raise self._session.fail("LED positions")
            record = got.contents
            return [LedPosition(p.ledId, p.top, p.left, p.height, p.width)
                    for p in record.positions[:record.positionsCount]] if record.positions else []
        return self._call(op)

    def led_for_key(self, letter: str) -> int:
        """LED id under the key of a letter A to Z (either case). Raises
        InvalidArgument (not one letter), HostUnreachable, HostError."""
        if not isinstance(letter, str) or len(letter) != 1 or not (letter.isascii() and letter.isalpha()):
            raise InvalidArgument(f"a key name is one letter A to Z, not {letter!r}")

        def op():
            led = self._session.lib.HexlumeGetLedIdForKeyName(letter.encode("ascii"))
            if led == 0:
                raise self._session.fail(f"the LED of key {letter}")
            return led
        return self._call(op)

    def bool_property(self, device: int, property_id: int) -> bool:
        """A boolean property (id with bit 0x1000) of a device (host protocol 6).
        Raises InvalidArgument, ProtocolMismatch, HostUnreachable, HostError."""
        return self._property(device, _property_id(property_id, 0x1000), ctypes.c_bool,
                              self._session.lib.HexlumeGetBoolPropertyValue)

    def int32_property(self, device: int, property_id: int) -> int:
        """An integer property (id with bit 0x2000) of a device (host protocol 6).
        Raises as bool_property."""
        return self._property(device, _property_id(property_id, 0x2000), ctypes.c_int32,
                              self._session.lib.HexlumeGetInt32PropertyValue)

    def _property(self, device, property_id, kind, function):
        device = _index(device)

        def op():
            value = kind()
            ok = function(device, property_id, ctypes.byref(value))
            # True may come with the host's error code: the value is then not trusted.
            if not ok or self._session.lib.HexlumeGetLastError() != 0:
                raise self._session.fail(f"property {property_id:#x} of device {device}")
            return value.value
        return self._call(op)

    # -- colors ------------------------------------------------------------
    def set_colors(self, colors: Colors) -> None:
        """Sets LED colors: {led_id: (r, g, b) or "#rrggbb"} or a list of LedColor.
        Raises InvalidArgument (checked here, before anything is sent),
        HostUnreachable, HostError (the host refused, nothing applied)."""
        records = color_list(colors)

        def op():
            array = _native.color_array(records)
            self._check(self._session.lib.HexlumeSetLedsColors(len(records), array), "setting colors")
        self._call(op)

    def set_colors_async(self, colors: Colors, callback: Optional[Callable] = None) -> None:
        """Queues colors and returns at once; callback(error) runs on the library's
        worker thread with None or the exception once the host answered. No
        reconnection: a broken connection reaches the callback as HostUnreachable.
        Raises InvalidArgument, NoHandshake (then callback is never called)."""
        records = color_list(colors)
        array = _native.color_array(records)
        lib = self._session.lib
        self._session.queue(
            lambda trampoline, token: lib.HexlumeSetLedsColorsAsync(len(records), array, trampoline, token),
            callback, "setting colors")

    def get_colors(self, ids: Iterable[int], device: Optional[int] = None) -> Dict[int, Rgb]:
        """{led_id: (r, g, b)} of what is lit (host protocol 4; 5 with a device).
        Raises InvalidArgument, ProtocolMismatch, HostUnreachable."""
        leds = id_list(ids)
        if device is not None:
            device = _index(device)
        lib = self._session.lib

        def op():
            array = _native.color_array([(led, 0, 0, 0) for led in leds])
            ok = lib.HexlumeGetLedsColors(len(leds), array) if device is None else \
                lib.HexlumeGetLedsColorsByDeviceIndex(device, len(leds), array)
            self._check(ok, "reading colors")
            return {c.ledId: (c.r, c.g, c.b) for c in array}
        return self._call(op)

    def frame(self, device: int) -> Frame:
        """A frame of one device's colors, sent whole by its flush(). Raises InvalidArgument."""
        return Frame(self, _index(device))

    def _flush_frame(self, device: int, records, callback=None, wait: bool = True) -> None:
        lib = self._session.lib

        def op():
            array = _native.color_array(records)
            self._check(lib.HexlumeSetLedsColorsBufferByDeviceIndex(device, len(records), array),
                        f"buffering colors of device {device}")
            if wait:
                self._check(lib.HexlumeSetLedsColorsFlushBuffer(), "flushing colors")
            else:
                self._session.queue(lambda trampoline, token:
                                    lib.HexlumeSetLedsColorsFlushBufferAsync(trampoline, token),
                                    callback, "flushing colors")
        self._call(op)

    # -- control and priority ----------------------------------------------
    def control(self, mode: AccessMode = AccessMode.EXCLUSIVE) -> "_Control":
        """A context manager holding control of the lighting while inside `with`.
        Entering raises HostError (refused: another client holds it),
        InvalidArgument (mode), HostUnreachable."""
        try:
            if isinstance(mode, bool):
                raise ValueError
            AccessMode(mode)
        except ValueError:
            raise InvalidArgument(f"an access mode is an AccessMode, not {mode!r}") from None
        return _Control(self)

    def _request_control(self) -> None:
        session = self._session
        if session.control_holders == 0:
            self._call(lambda: self._check(session.lib.HexlumeRequestControl(0), "requesting control"))
        session.control_holders += 1
        self._control += 1

    def _release_control(self) -> None:
        session = self._session
        self._control -= 1
        session.control_holders -= 1
        if session.control_holders == 0:
            self._call(lambda: self._check(session.lib.HexlumeReleaseControl(0), "releasing control"))

    @property
    def layer_priority(self) -> Optional[int]:
        """The priority this process last set (None before any)."""
        return self._session.priority

    @layer_priority.setter
    def layer_priority(self, value: int) -> None:
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
            raise InvalidArgument(f"a layer priority is 0 to 255, not {value!r}")
        self._call(lambda: self._check(self._session.lib.HexlumeSetLayerPriority(value),
                                       "setting the layer priority"))
        self._session.priority = value

    # -- callbacks ----------------------------------------------------------
    def on_key(self, fn: Callable[[int, bool], None]) -> Handle:
        """fn(vendor_key, pressed) for every key going down or up, on the library's
        notification thread; its exceptions are printed. Returns a Handle. Raises
        HostUnreachable, ProtocolMismatch, HostError; fn is then not installed."""
        return self._add(self._session.key_handlers, fn)

    def on_event(self, fn: Callable[[object], None]) -> Handle:
        """fn(event), event a KeyEvent or DeviceConnectionEvent, on the library's
        notification thread. Returns a Handle; raises as on_key."""
        return self._add(self._session.event_handlers, fn)

    def _add(self, table, fn) -> Handle:
        if not callable(fn):
            raise InvalidArgument(f"a callback must be callable, not {fn!r}")
        session = self._session
        return self._own(self._call(
            lambda: session.add_handler(table, fn, lambda h: self._forget(table, h))))

    def _forget(self, table, handle: Handle) -> None:
        with self._lock:
            self._handles.pop(handle, None)
        self._session.remove_handler(table, handle)

    def on_connection_change(self, fn: Callable[[bool], None]) -> Handle:
        """fn(False) when a call of this process finds the connection broken, fn(True)
        once it is back and restored; on the thread that reconnects. Returns a Handle."""
        if not callable(fn):
            raise InvalidArgument(f"a callback must be callable, not {fn!r}")
        session = self._session
        handle = Handle(lambda h: self._forget(session.listeners, h))
        with session._lock:
            session.listeners[handle] = fn
        return self._own(handle)


class _Control:
    def __init__(self, client: Client):
        self._client = client

    def __enter__(self) -> "_Control":
        self._client._request_control()
        return self

    def __exit__(self, *exc) -> bool:
        self._client._release_control()
        return False


def _device(index: int, info) -> Device:
    channels = []
    for c in (info.channels.channels[:info.channels.channelsCount] if info.channels.channels else []):
        members = c.devices[:c.devicesCount] if c.devices else []
        channels.append(Channel(c.totalLedsCount, tuple(ChannelDevice(d.type, d.deviceLedCount)
                                                        for d in members)))
    return Device(index=index, type=info.type, model=(info.model or b"").decode("utf-8", "replace"),
                  device_id=info.deviceId.decode("utf-8", "replace"),
                  physical_layout=info.physicalLayout, logical_layout=info.logicalLayout,
                  caps_mask=info.capsMask, led_count=info.ledsCount, channels=tuple(channels))
