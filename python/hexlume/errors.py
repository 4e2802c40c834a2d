"""Exceptions for the library's error codes."""
from __future__ import annotations

SUCCESS = 0
HOST_UNREACHABLE = 1
FROM_HOST = 2
NO_HANDSHAKE = 3
PROTOCOL_MISMATCH = 4
INVALID_ARGUMENT = 5


class HexlumeError(Exception):
    """Any failure of this package; `code` is the library's or host's error code."""

    def __init__(self, message: str, code: int = 0):
        super().__init__(message)
        self.code = code


class HostUnreachable(HexlumeError):
    """No host, a broken connection, or no reply in time (code 1)."""


class NoHandshake(HexlumeError):
    """No handshake has succeeded in this process (code 3)."""


class ProtocolMismatch(HexlumeError):
    """The host's protocol version is too old for the call (code 4)."""


class InvalidArgument(HexlumeError, ValueError):
    """An argument failed its check, here or at the host (code 5)."""


class HostError(HexlumeError):
    """The host refused: `code` is its own "errorCode", 0 for a plain no."""


class LibraryNotFound(HexlumeError, OSError):
    """No shared library could be loaded; the message lists where it looked."""


_BY_CODE = {
    HOST_UNREACHABLE: HostUnreachable,
    NO_HANDSHAKE: NoHandshake,
    PROTOCOL_MISMATCH: ProtocolMismatch,
    INVALID_ARGUMENT: InvalidArgument,
}


def from_code(code: int, what: str) -> HexlumeError:
    """The exception for error `code` met while doing `what`. Never raises."""
    kind = _BY_CODE.get(code, HostError)
    if kind is HostError:
        detail = "refused" if code == SUCCESS else f"host error {code}"
    else:
        detail = kind.__name__
    return kind(f"{what}: {detail}", code)
