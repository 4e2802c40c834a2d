"""Hexlume: drive the RGB lighting of PC peripherals from Python.

    import hexlume
    with hexlume.connect() as client:
        client.set_colors({client.led_for_key("H"): "#ff0000"})

Everything goes through the C library (libhexlume.so.3, hexlume.dll) by ctypes.
"""
from ._dispatch import Handle
from ._search import library_path
from .client import Client, connect
from .errors import (HexlumeError, HostError, HostUnreachable, InvalidArgument, LibraryNotFound,
                     NoHandshake, ProtocolMismatch)
from .frame import Frame
from .types import (AccessMode, Channel, ChannelDevice, Device, DeviceConnectionEvent, KeyEvent,
                    LedColor, LedPosition, ProtocolDetails)

__version__ = "3.0.464"

__all__ = [
    "AccessMode", "Channel", "ChannelDevice", "Client", "Device", "DeviceConnectionEvent", "Frame",
    "Handle", "HexlumeError", "HostError", "HostUnreachable", "InvalidArgument", "KeyEvent",
    "LedColor", "LedPosition", "LibraryNotFound", "NoHandshake", "ProtocolDetails",
    "ProtocolMismatch", "connect", "library_path",
]
