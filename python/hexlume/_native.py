"""The C records and the 22 exports as ctypes declarations.

Nothing here checks arguments or reads errors: that is the client's job.
"""
from __future__ import annotations

import ctypes
from ctypes import (CFUNCTYPE, POINTER, Structure, c_bool, c_char, c_char_p, c_double,
                    c_int32, c_void_p)


class ProtocolDetails(Structure):
    _fields_ = [("sdkVersion", c_char_p), ("serverVersion", c_char_p),
                ("sdkProtocolVersion", c_int32), ("serverProtocolVersion", c_int32),
                ("breakingChanges", c_bool)]


class ChannelDeviceInfo(Structure):
    _fields_ = [("type", c_int32), ("deviceLedCount", c_int32)]


class ChannelInfo(Structure):
    _fields_ = [("totalLedsCount", c_int32), ("devicesCount", c_int32),
                ("devices", POINTER(ChannelDeviceInfo))]


class ChannelsInfo(Structure):
    _fields_ = [("channelsCount", c_int32), ("channels", POINTER(ChannelInfo))]


class DeviceInfo(Structure):
    _fields_ = [("type", c_int32), ("model", c_char_p), ("physicalLayout", c_int32),
                ("logicalLayout", c_int32), ("capsMask", c_int32), ("ledsCount", c_int32),
                ("channels", ChannelsInfo), ("deviceId", c_char * 128)]


class LedPosition(Structure):
    _fields_ = [("ledId", c_int32), ("top", c_double), ("left", c_double),
                ("height", c_double), ("width", c_double)]


class LedPositions(Structure):
    _fields_ = [("positionsCount", c_int32), ("positions", POINTER(LedPosition))]


class LedColor(Structure):
    _fields_ = [("ledId", c_int32), ("r", c_int32), ("g", c_int32), ("b", c_int32)]


class DeviceConnectionEvent(Structure):
    _fields_ = [("deviceId", c_char * 128), ("isConnected", c_bool)]


class KeyEvent(Structure):
    _fields_ = [("deviceId", c_char * 128), ("vendorKey", c_int32), ("pressed", c_bool)]


class Event(Structure):
    # The payload union holds one pointer whichever member is live.
    _fields_ = [("id", c_int32), ("payload", c_void_p)]


AsyncCallback = CFUNCTYPE(None, c_void_p, c_bool, c_int32)
KeyPressCallback = CFUNCTYPE(None, c_void_p, c_int32, c_bool)
EventCallback = CFUNCTYPE(None, c_void_p, POINTER(Event))

EVENT_DEVICE_CONNECTION_CHANGED = 1
EVENT_KEY_PRESS = 2

_PROTOTYPES = {
    "HexlumePerformProtocolHandshake": (ProtocolDetails, []),
    "HexlumeGetLastError": (c_int32, []),
    "HexlumeGetDeviceCount": (c_int32, []),
    "HexlumeGetDeviceInfo": (POINTER(DeviceInfo), [c_int32]),
    "HexlumeGetLedPositions": (POINTER(LedPositions), []),
    "HexlumeGetLedPositionsByDeviceIndex": (POINTER(LedPositions), [c_int32]),
    "HexlumeGetLedIdForKeyName": (c_int32, [c_char]),
    "HexlumeGetBoolPropertyValue": (c_bool, [c_int32, c_int32, POINTER(c_bool)]),
    "HexlumeGetInt32PropertyValue": (c_bool, [c_int32, c_int32, POINTER(c_int32)]),
    "HexlumeSetLedsColors": (c_bool, [c_int32, POINTER(LedColor)]),
    "HexlumeSetLedsColorsAsync": (c_bool, [c_int32, POINTER(LedColor), AsyncCallback, c_void_p]),
    "HexlumeGetLedsColors": (c_bool, [c_int32, POINTER(LedColor)]),
    "HexlumeGetLedsColorsByDeviceIndex": (c_bool, [c_int32, c_int32, POINTER(LedColor)]),
    "HexlumeSetLedsColorsBufferByDeviceIndex": (c_bool, [c_int32, c_int32, POINTER(LedColor)]),
    "HexlumeSetLedsColorsFlushBuffer": (c_bool, []),
    "HexlumeSetLedsColorsFlushBufferAsync": (c_bool, [AsyncCallback, c_void_p]),
    "HexlumeRequestControl": (c_bool, [c_int32]),
    "HexlumeReleaseControl": (c_bool, [c_int32]),
    "HexlumeSetLayerPriority": (c_bool, [c_int32]),
    "HexlumeRegisterKeypressCallback": (c_bool, [KeyPressCallback, c_void_p]),
    "HexlumeSubscribeForEvents": (c_bool, [EventCallback, c_void_p]),
    "HexlumeUnsubscribeFromEvents": (c_bool, []),
}


def declare(library: ctypes.CDLL) -> ctypes.CDLL:
    """Sets the result and argument types of every export on `library` and returns it.

    Raises AttributeError when an export is missing (not a Hexlume library).
    """
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def color_array(colors) -> ctypes.Array:
    """A C array of LedColor records from (led_id, r, g, b) tuples."""
    array = (LedColor * len(colors))()
    for record, (led, r, g, b) in zip(array, colors):
        record.ledId, record.r, record.g, record.b = led, r, g, b
    return array
