"""The two examples against the simulator."""
import os
import subprocess
import sys

from conftest import SOURCE, WAIT

EXAMPLES = SOURCE / "python" / "examples"


def start(sim, name, seconds):
    env = dict(os.environ, HEXLUME_PIPE_DIR=str(sim.pipe_dir), PYTHONPATH=str(SOURCE / "python"))
    return subprocess.Popen([sys.executable, str(EXAMPLES / name), str(seconds)], env=env, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def test_rainbow_animates_the_keyboard(sim, client):
    rainbow = start(sim, "rainbow.py", 3)
    try:
        assert rainbow.stdout.readline() == "rainbow on device 0: 104 LEDs for 3 s\n"
        start_line = sim.mark()
        # Frames keep coming: two flushes seen after the first line.
        first = sim.wait_for("FlushBuffer", start_line)
        sim.wait_for("FlushBuffer", first + 1)
    finally:
        rainbow.terminate()
        rainbow.wait(WAIT)


def test_reactive_lights_a_held_key(sim, client):
    reactive = start(sim, "reactive.py", 5)
    try:
        assert reactive.stdout.readline().startswith("ready")
        sim.run("key A down")
        assert reactive.stdout.readline() == "A down\n"
        led = client.led_for_key("A")
        assert client.get_colors([led])[led] != (0, 0, 0)
        sim.run("key A up")
        assert reactive.stdout.readline() == "A up\n"
        assert client.get_colors([led])[led] == (0, 0, 0)
    finally:
        reactive.terminate()
        reactive.wait(WAIT)
