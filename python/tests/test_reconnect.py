"""Reconnection across a simulator restart: what is put back, and when it is not."""
import time

import pytest

import hexlume
from conftest import our_client_number
from test_callbacks import Recorder


def test_restart_restores_handlers_priority_and_control(sim, client):
    changes, keys, events = Recorder(), Recorder(), Recorder()
    client.on_connection_change(changes)
    client.on_key(keys)
    client.on_event(events)
    client.layer_priority = 9
    with client.control():
        sim.run("restart 100")
        assert client.device_count() == 3  # finds the break, reconnects, retries
        assert changes.calls == [(False,), (True,)]
        status = sim.client_status(our_client_number(sim, client))
        assert status.endswith(" keys events priority 9 control"), status
        sim.run("key G down")
        assert keys.wait(1) == [(10, True)]
        assert events.wait(1) == [(hexlume.KeyEvent("HS-KBD-0001", 10, True),)]
        time.sleep(0.1)
        assert len(keys.calls) == 1, "called once, not once per registration"
    client.layer_priority = 0


def test_a_failed_reconnection_is_tried_once_and_again_at_the_next_call(sim, client):
    changes = Recorder()
    client.on_connection_change(changes)
    start = sim.mark()
    sim.command("restart 800")
    # The host is down once its socket files are gone; it prints only when back.
    deadline = time.monotonic() + 10
    while any(p.is_socket() for p in sim.pipe_dir.rglob("*")):
        assert time.monotonic() < deadline, "the host stopped"
        time.sleep(0.02)
    with pytest.raises(hexlume.HostUnreachable):
        client.device_count()
    assert changes.calls == [(False,)]
    sim.wait_for("restarting", start)
    assert client.device_count() == 3
    assert changes.calls == [(False,), (False,), (True,)]


def test_without_reconnect_a_break_is_raised(sim):
    with hexlume.connect(reconnect=False) as client:
        changes = Recorder()
        client.on_connection_change(changes)
        sim.run("restart 50")
        with pytest.raises(hexlume.HostUnreachable):
            client.device_count()
        assert changes.calls == []
        client.reconnect()
        assert client.device_count() == 3
        assert changes.calls == [(False,), (True,)]
