"""Control of the lighting and the layer priority, as the host sees them."""
import os
import subprocess

import pytest

import hexlume
from conftest import CLI, WAIT, our_client_number


def test_control_is_held_inside_with_only(sim, client):
    number = our_client_number(sim, client)
    with client.control(hexlume.AccessMode.EXCLUSIVE):
        assert sim.client_status(number).endswith(" control")
        with client.control():  # nested: still held after the inner one
            pass
        assert sim.client_status(number).endswith(" control")
    assert "control" not in sim.client_status(number)


def test_control_refused_while_another_client_holds_it(sim, client):
    holder = subprocess.Popen([str(CLI), "control", "request", "--hold", "0"], text=True,
                              env=dict(os.environ, HEXLUME_PIPE_DIR=str(sim.pipe_dir)),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert "control granted" in holder.stdout.readline()
        with pytest.raises(hexlume.HostError) as caught:
            with client.control():
                pass
        assert caught.value.code == 0
    finally:
        holder.terminate()
        holder.wait(WAIT)
    with client.control():  # free again once the holder went away
        pass


def test_layer_priority(sim, client):
    number = our_client_number(sim, client)
    client.layer_priority = 7
    assert client.layer_priority == 7
    assert " priority 7" in sim.client_status(number)
    client.layer_priority = 0
    assert " priority 0" in sim.client_status(number)
