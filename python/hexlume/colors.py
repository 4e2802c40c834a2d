"""Checking colors and LED ids before anything reaches the library."""
from __future__ import annotations

from typing import Iterable, List, Mapping, Tuple, Union

from .errors import InvalidArgument
from .types import LedColor

MAX_LED_ID = 1707
Rgb = Tuple[int, int, int]
ColorLike = Union[Rgb, str, LedColor]


def _whole(value, what: str, low: int, high: int) -> int:
    # bool is an int in Python, but True is no LED id or component.
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise InvalidArgument(f"{what} must be a whole number from {low} to {high}, not {value!r}")
    return value


def led_id(value) -> int:
    """`value` checked as an LED id (0 to 1707). Raises InvalidArgument."""
    return _whole(value, "an LED id", 0, MAX_LED_ID)


def rgb(value: ColorLike) -> Rgb:
    """(r, g, b) of a tuple, an LedColor or a "#rrggbb" text. Raises InvalidArgument."""
    if isinstance(value, LedColor):
        value = (value.r, value.g, value.b)
    if isinstance(value, str):
        digits = value[1:] if value.startswith("#") else ""
        if len(digits) != 6 or any(c not in "0123456789abcdefABCDEF" for c in digits):
            raise InvalidArgument(f'a color text is "#rrggbb", not {value!r}')
        return (int(digits[0:2], 16), int(digits[2:4], 16), int(digits[4:6], 16))
    if not isinstance(value, (tuple, list)) or len(value) != 3:
        raise InvalidArgument(f'a color is (r, g, b) or "#rrggbb", not {value!r}')
    r, g, b = (_whole(c, "a color component", 0, 255) for c in value)
    return (r, g, b)


def color_list(colors: Union[Mapping[int, ColorLike], Iterable[LedColor]]) -> List[Tuple[int, int, int, int]]:
    """(led_id, r, g, b) of each entry of a {led_id: color} mapping or LedColor list.

    Raises InvalidArgument for no entries, a bad id or color, or an id twice.
    """
    if isinstance(colors, Mapping):
        pairs = list(colors.items())
    elif isinstance(colors, (str, bytes)):
        raise InvalidArgument("colors are a {led_id: color} mapping or a list of LedColor")
    else:
        pairs = []
        for entry in colors:
            if not isinstance(entry, LedColor):
                raise InvalidArgument(f"expected an LedColor, not {entry!r}")
            pairs.append((entry.led_id, entry))
    if not pairs:
        raise InvalidArgument("no colors given")
    seen = set()
    result = []
    for led, color in pairs:
        led = led_id(led)
        if led in seen:
            raise InvalidArgument(f"LED {led} is given twice")
        seen.add(led)
        result.append((led,) + rgb(color))
    return result


def id_list(ids: Iterable[int]) -> List[int]:
    """The LED ids checked: at least one, each 0 to 1707, none twice. Raises InvalidArgument."""
    if isinstance(ids, (str, bytes)):
        raise InvalidArgument("LED ids are a list of whole numbers")
    result = [led_id(i) for i in ids]
    if not result:
        raise InvalidArgument("no LED ids given")
    if len(set(result)) != len(result):
        raise InvalidArgument("an LED id is given twice")
    return result
