"""A frame: one device's colors, gathered and then sent in one request."""
from __future__ import annotations

from typing import Dict, Tuple

from .colors import ColorLike, led_id, rgb
from .errors import InvalidArgument


class Frame:
    """frame[led_id] = (r, g, b) or "#rrggbb"; flush() sends them all. Not
    thread-safe: one thread fills and flushes a frame."""

    def __init__(self, client, device: int):
        self._client = client
        self.device = device
        self._colors: Dict[int, Tuple[int, int, int]] = {}

    def __setitem__(self, led: int, color: ColorLike) -> None:
        """Raises InvalidArgument for a bad id or color; sends nothing."""
        self._colors[led_id(led)] = rgb(color)

    def __getitem__(self, led: int) -> Tuple[int, int, int]:
        return self._colors[led]

    def __len__(self) -> int:
        return len(self._colors)

    def flush(self) -> None:
        """Sends the frame's colors in one request; the frame keeps them, so it can
        be changed and flushed again. Raises InvalidArgument (empty frame, an LED
        the device lacks), ProtocolMismatch (host below 5), HostUnreachable, HostError."""
        self._client._flush_frame(self.device, self._records())

    def flush_async(self, callback=None) -> None:
        """Buffers the frame now and queues its flush; callback(error) runs on the
        library's worker thread with None or the exception (no reconnection for
        the flush itself). Raises as flush() for what is checked before queueing."""
        self._client._flush_frame(self.device, self._records(), callback=callback, wait=False)

    def _records(self):
        if not self._colors:
            raise InvalidArgument("the frame holds no colors")
        return [(led,) + color for led, color in self._colors.items()]
