"""Key presses and events: delivery, removal, exceptions, the library's threads, bursts."""
import threading
import time

import pytest

import hexlume
from conftest import WAIT


class Recorder:
    """Collects what a callback got, from any thread."""

    def __init__(self, action=None):
        self.calls = []
        self.threads = set()
        self._changed = threading.Condition()
        self._action = action

    def __call__(self, *args):
        with self._changed:
            self.calls.append(args)
            self.threads.add(threading.current_thread() is threading.main_thread())
            self._changed.notify_all()
        if self._action:
            self._action(*args)

    def wait(self, count: int) -> list:
        deadline = time.monotonic() + WAIT
        with self._changed:
            while len(self.calls) < count and time.monotonic() < deadline:
                self._changed.wait(0.05)
            return list(self.calls)


def test_key_and_device_events(sim, client):
    keys, events = Recorder(), Recorder()
    client.on_key(keys)
    client.on_event(events)
    sim.run("key A down")
    sim.run("unplug 1")
    sim.run("plug 1")
    sim.run("key A up")
    assert keys.wait(2) == [(4, True), (4, False)]
    assert [e for (e,) in events.wait(4)] == [
        hexlume.KeyEvent("HS-KBD-0001", 4, True),
        hexlume.DeviceConnectionEvent("HS-MSE-0001", False),
        hexlume.DeviceConnectionEvent("HS-MSE-0001", True),
        hexlume.KeyEvent("HS-KBD-0001", 4, False)]
    assert keys.threads == events.threads == {False}, "callbacks run on library threads"


def test_removed_handlers_are_not_called(sim, client):
    kept, removed = Recorder(), Recorder()
    client.on_key(kept)
    handle = client.on_key(removed)
    sim.run("key B down")
    assert removed.wait(1) == [(5, True)]
    handle.remove()
    handle.remove()  # a second time does nothing
    sim.run("key B up")
    assert kept.wait(2) == [(5, True), (5, False)]
    assert removed.calls == [(5, True)] and not handle.active


def test_removing_the_last_event_handler_unsubscribes(sim, client):
    events = Recorder()
    handle = client.on_event(events)
    start = sim.mark()
    handle.remove()
    assert any("Unsubscribe" in r for r in sim.requests_until(client, start))
    sim.run("key C down")
    keys = Recorder()
    client.on_key(keys)
    sim.run("key C up")
    keys.wait(1)
    assert events.calls == []


def test_a_handler_may_remove_itself_and_call_the_library(sim, client):
    handles = []

    def once(key, pressed):
        handles[0].remove()
        client.set_colors({client.led_for_key("D"): "#00ff00"})
        client.on_key(later)  # registered from inside a delivery: from the next one on

    later = Recorder()
    first = Recorder(once)
    handles.append(client.on_key(first))
    sim.run("key D down")
    sim.run("key D up")
    assert later.wait(1) == [(7, False)]
    assert first.calls == [(7, True)]
    assert client.get_colors([client.led_for_key("D")]) == {client.led_for_key("D"): (0, 255, 0)}


def test_exceptions_in_callbacks_are_printed_and_go_no_further(sim, client, capfd):
    def broken(*args):
        raise ValueError("broken on purpose")

    after = Recorder()
    client.on_key(broken)
    client.on_event(broken)
    client.on_key(after)
    sim.run("key E down")
    sim.run("key E up")
    assert after.wait(2) == [(8, True), (8, False)]
    client.device_count()  # the library still answers
    printed = capfd.readouterr().err
    assert printed.count("ValueError: broken on purpose") >= 4
    assert "Traceback" in printed


def test_many_key_presses_a_second(sim, client):
    keys = Recorder()
    client.on_key(keys)
    presses = 300
    for i in range(presses):
        sim.command(f"key F {'down' if i % 2 == 0 else 'up'}")
    got = keys.wait(presses)
    assert len(got) == presses
    assert got == [(9, i % 2 == 0) for i in range(presses)], "in order, none lost"


def test_failed_registration_installs_nothing(private_dir):
    from conftest import Simulator, run_python
    old = Simulator(private_dir, "--protocol-version", "3")  # no key presses below 4
    try:
        result = run_python(
            "import hexlume\n"
            "c = hexlume.connect()\n"
            "try: c.on_key(print)\n"
            "except hexlume.ProtocolMismatch: print('refused')\n"
            "from hexlume._session import SESSION\n"
            "print(len(SESSION.key_handlers))\n",
            private_dir)
    finally:
        old.stop()
    assert result.returncode == 0, result.stderr
    assert result.stdout == "refused\n0\n"


def test_library_calls_after_every_python_reference_is_gone(sim):
    # The first registration stays in the C library and is called for every
    # press after its client is gone: the trampoline must outlive every Python
    # object the application held.
    import gc
    with hexlume.connect() as first:
        first.on_key(lambda *args: None)
    del first
    gc.collect()
    keys = Recorder()
    with hexlume.connect() as second:
        second.on_key(keys)
        sim.run("key H down")
        sim.run("key H up")
        assert keys.wait(2) == [(11, True), (11, False)]


def test_subscribing_from_threads_while_callbacks_call_the_library(sim, client):
    # Subscribing waits for a running delivery; a delivery's callback calls the
    # library meanwhile. Neither may wait for the other.
    lit = Recorder()

    def on_key(key, pressed):
        client.set_colors({client.led_for_key("J"): (0, 0, 255 if pressed else 0)})
        lit(key, pressed)

    client.on_key(on_key)
    errors = []

    def churn():
        try:
            for _ in range(40):
                client.on_event(lambda event: None).remove()
                client.set_colors({client.led_for_key("K"): "#010101"})
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=churn, daemon=True) for _ in range(3)]
    for thread in threads:
        thread.start()
    for i in range(100):
        sim.command(f"key J {'down' if i % 2 == 0 else 'up'}")
    assert len(lit.wait(100)) == 100
    for thread in threads:
        thread.join(WAIT)
        assert not thread.is_alive(), "a subscribing thread is stuck"
    assert errors == []
