"""The records the client hands out: frozen copies, safe to keep."""
from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import Optional, Tuple


class AccessMode(enum.IntEnum):
    """Access asked of the host; exclusive control is the only kind."""
    EXCLUSIVE = 0


@dataclass(frozen=True)
class ProtocolDetails:
    sdk_version: str
    server_version: Optional[str]
    sdk_protocol_version: int
    server_protocol_version: int
    breaking_changes: bool


@dataclass(frozen=True)
class ChannelDevice:
    type: int
    led_count: int


@dataclass(frozen=True)
class Channel:
    total_led_count: int
    devices: Tuple[ChannelDevice, ...]


@dataclass(frozen=True)
class Device:
    index: int
    type: int
    model: str
    device_id: str
    physical_layout: int
    logical_layout: int
    caps_mask: int
    led_count: int
    channels: Tuple[Channel, ...]


@dataclass(frozen=True)
class LedPosition:
    led_id: int
    top: float
    left: float
    height: float
    width: float


@dataclass(frozen=True)
class LedColor:
    led_id: int
    r: int
    g: int
    b: int


@dataclass(frozen=True)
class KeyEvent:
    device_id: str
    vendor_key: int
    pressed: bool


@dataclass(frozen=True)
class DeviceConnectionEvent:
    device_id: str
    connected: bool
