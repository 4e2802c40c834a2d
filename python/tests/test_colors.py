"""Colors: immediate, read back, frames, asynchronous, and the argument checks."""
import threading

import pytest

import hexlume
from hexlume import LedColor


def test_set_and_get_in_every_form(client):
    client.set_colors({1: (255, 128, 0), 2: "#0A0b0c"})
    client.set_colors([LedColor(3, 1, 2, 3)])
    assert client.get_colors([1, 2, 3]) == {1: (255, 128, 0), 2: (10, 11, 12), 3: (1, 2, 3)}
    client.set_colors({201: "#102030"})
    assert client.get_colors([201], device=1) == {201: (16, 32, 48)}


def test_frame_sends_its_colors_together(sim, client):
    frame = client.frame(2)
    for led in range(301, 337):
        frame[led] = (0, 0, led - 300)
    frame[301] = "#ffffff"  # the later color wins
    start = sim.mark()
    frame.flush()
    sent = sim.requests_until(client, start)
    assert len(sent) == 1 and "HexlumeSetLedsColorsFlushBuffer" in sent[0], sent
    assert client.get_colors([301, 302, 336]) == {301: (255, 255, 255), 302: (0, 0, 2), 336: (0, 0, 36)}


def test_async_completion_on_a_library_thread(client):
    done = threading.Event()
    seen = []

    def completed(error):
        seen.append((error, threading.current_thread() is threading.main_thread()))
        done.set()

    client.set_colors_async({10: "#123456"}, completed)
    assert done.wait(10)
    assert seen == [(None, False)]
    assert client.get_colors([10]) == {10: (0x12, 0x34, 0x56)}


def test_async_refusal_reaches_the_callback(client):
    done = threading.Event()
    seen = []
    # 1707 is a valid id that no device of the profile has: the host refuses it.
    client.set_colors_async({1707: "#000000"}, lambda error: (seen.append(error), done.set()))
    assert done.wait(10)
    assert isinstance(seen[0], hexlume.HexlumeError) and seen[0].code == 5


def test_host_refusal_is_sent_and_raised(sim, client):
    start = sim.mark()
    with pytest.raises(hexlume.InvalidArgument) as caught:
        client.set_colors({1707: "#000000"})
    assert caught.value.code == 5
    sent = sim.requests_until(client, start)
    assert len(sent) == 1 and "HexlumeSetLedsColors" in sent[0]


BAD = [
    ("empty mapping", lambda c: c.set_colors({})),
    ("id above 1707", lambda c: c.set_colors({1708: "#000000"})),
    ("negative id", lambda c: c.set_colors({-1: (0, 0, 0)})),
    ("bool id", lambda c: c.set_colors({True: (0, 0, 0)})),
    ("component 256", lambda c: c.set_colors({1: (256, 0, 0)})),
    ("float component", lambda c: c.set_colors({1: (1.0, 0, 0)})),
    ("two components", lambda c: c.set_colors({1: (1, 2)})),
    ("short text", lambda c: c.set_colors({1: "#fff"})),
    ("text without #", lambda c: c.set_colors({1: "ff0000"})),
    ("not hex", lambda c: c.set_colors({1: "#gg0000"})),
    ("duplicate LedColor", lambda c: c.set_colors([LedColor(1, 0, 0, 0), LedColor(1, 1, 1, 1)])),
    ("list of tuples", lambda c: c.set_colors([(1, 0, 0, 0)])),
    ("async bad color", lambda c: c.set_colors_async({1: (0, 0, -1)})),
    ("get no ids", lambda c: c.get_colors([])),
    ("get duplicate ids", lambda c: c.get_colors([4, 4])),
    ("get bad device", lambda c: c.get_colors([1], device=-1)),
    ("frame bad device", lambda c: c.frame(-2)),
    ("frame bad color", lambda c: c.frame(0).__setitem__(1, "red")),
    ("empty frame", lambda c: c.frame(0).flush()),
    ("key of a digit", lambda c: c.led_for_key("1")),
    ("key of two letters", lambda c: c.led_for_key("AB")),
    ("key beyond ASCII", lambda c: c.led_for_key("\u00df")),
    ("bool property without 0x1000", lambda c: c.bool_property(0, 0x2001)),
    ("int property without 0x2000", lambda c: c.int32_property(0, 0x1001)),
    ("negative device index", lambda c: c.device(-1)),
    ("priority 256", lambda c: setattr(c, "layer_priority", 256)),
    ("priority text", lambda c: setattr(c, "layer_priority", "5")),
    ("access mode", lambda c: c.control(1)),
    ("key callback not callable", lambda c: c.on_key(5)),
]


@pytest.mark.parametrize("call", [call for _, call in BAD], ids=[name for name, _ in BAD])
def test_bad_arguments_send_nothing(sim, client, call):
    start = sim.mark()
    with pytest.raises(hexlume.InvalidArgument):
        call(client)
    assert sim.requests_until(client, start) == []


def test_frame_flush_async(client):
    done = threading.Event()
    seen = []
    frame = client.frame(1)
    frame[203] = (7, 8, 9)
    frame.flush_async(lambda error: (seen.append(error), done.set()))
    assert done.wait(10)
    assert seen == [None]
    assert client.get_colors([203], device=1) == {203: (7, 8, 9)}
