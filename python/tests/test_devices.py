"""Devices, layouts, key names and properties against the simulator's built-in profile."""
import pytest

import hexlume
from conftest import run_python


def test_devices_are_copied_whole(client):
    keyboard, mouse, hub = client.devices()
    assert (keyboard.index, keyboard.type, keyboard.model, keyboard.device_id) == \
        (0, 2, "Lumen K104 Full-Size", "HS-KBD-0001")
    assert (keyboard.physical_layout, keyboard.logical_layout, keyboard.caps_mask,
            keyboard.led_count, keyboard.channels) == (1, 2, 3, 104, ())
    assert (mouse.model, mouse.led_count) == ("Lumen M4", 4)
    assert hub.channels == (
        hexlume.Channel(36, (hexlume.ChannelDevice(1, 12),) * 3),
        hexlume.Channel(20, (hexlume.ChannelDevice(2, 10),) * 2))
    with pytest.raises(Exception):
        keyboard.model = "changed"  # frozen


def test_positions_of_all_and_of_one_device(client):
    everything = client.positions()
    keyboard = client.positions(0)
    mouse = client.positions(1)
    assert len(keyboard) == 104 and len(everything) == 104 + 4 + 56
    assert [p.led_id for p in mouse] == [201, 202, 203, 204]
    assert set(p.led_id for p in keyboard) <= set(p.led_id for p in everything)
    assert all(p.width > 0 and p.height > 0 for p in keyboard)


@pytest.mark.parametrize("letter", ["H", "h"])
def test_led_for_key_either_case(client, letter):
    assert client.led_for_key(letter) == 65


def test_properties(client):
    assert client.bool_property(0, 0x1001) is True
    assert client.bool_property(0, 0x1002) is False
    assert client.int32_property(0, 0x2001) == 80
    assert client.int32_property(1, 0x2003) == 16000


@pytest.mark.parametrize("call", [
    lambda c: c.device(3),
    lambda c: c.positions(7),
    lambda c: c.bool_property(0, 0x1003),
    lambda c: c.int32_property(5, 0x2001),
], ids=["device beyond the list", "positions of no device", "property the device lacks",
        "property of no device"])
def test_host_refusals(client, call):
    with pytest.raises((hexlume.InvalidArgument, hexlume.HostError)) as caught:
        call(client)
    assert caught.value.code != 0


def test_old_host_gives_protocol_mismatch(private_dir):
    from conftest import Simulator
    old = Simulator(private_dir, "--protocol-version", "3")
    try:
        result = run_python(
            "import hexlume\n"
            "c = hexlume.connect()\n"
            "print(c.details.server_protocol_version, len(c.positions(0)))\n"
            "for call in (lambda: c.get_colors([1]), lambda: c.bool_property(0, 0x1001),\n"
            "             lambda: c.on_event(print)):\n"
            "    try: call()\n"
            "    except hexlume.ProtocolMismatch as e: print('mismatch', e.code)\n",
            private_dir)
    finally:
        old.stop()
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:4] == ["3 104", "mismatch 4", "mismatch 4", "mismatch 4"]


def test_no_host_is_unreachable(private_dir):
    result = run_python(
        "import os, hexlume\n"
        "try: hexlume.connect()\n"
        "except hexlume.HostUnreachable as e: print('unreachable', e.code)\n",
        private_dir)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "unreachable 1\n"


def test_fork_child_has_no_handshake(sim):
    # The child of a connected process starts without a connection.
    result = run_python(
        "import os, hexlume\n"
        "c = hexlume.connect(reconnect=False)\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    try: c.device_count()\n"
        "    except hexlume.NoHandshake as e: print('child: no handshake', e.code, flush=True)\n"
        "    os._exit(0)\n"
        "os.waitpid(pid, 0)\n"
        "print('parent:', c.device_count())\n",
        sim.pipe_dir)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "child: no handshake 3\nparent: 3\n"


def test_connect_reports_the_handshake(client):
    assert client.details == hexlume.ProtocolDetails(
        sdk_version="3.0.464", server_version="4.2.17", sdk_protocol_version=16,
        server_protocol_version=16, breaking_changes=False)
