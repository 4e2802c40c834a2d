#!/usr/bin/env python3
"""The web rig in a real browser: headless chromium driven over its DevTools
protocol, against hexlume-hostsim --web and the command-line tool as the
application. Prints one line per check and "browser: N passed, M failed".

    rig_browser_test.py --build BUILD_DIR [--artefacts DIR]

The browser is $HEXLUME_CHROMIUM, else chromium (or chromium-browser) on PATH.
"""
import argparse
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import websocket

from check_list import CheckList

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--window-size=1500,1000", "--remote-debugging-port=0"]
# A functional bound: the page must follow the host within this.
LIVE_BOUND_MS = 200


def find_chromium():
    configured = os.environ.get("HEXLUME_CHROMIUM")
    if configured:
        return configured
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


class Lines:
    """A process's output lines, read on a thread of their own."""

    def __init__(self, process):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(process.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, pattern, timeout=5.0, start=0):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines[start:]:
                    match = re.search(pattern, line)
                    if match:
                        return match
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)


class DevTools:
    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=10)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_until(self, expression, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.02)
        return None

    def mouse(self, kind, x, y):
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                  buttons=1 if kind == "mousePressed" else 0, clickCount=1)

    def center_of(self, selector):
        box = self.evaluate(
            f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
            f".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; }})()")
        return box[0], box[1]


class Rig:
    """The simulator with its web rig, a browser on its page, and the tool."""

    def __init__(self, build, work, *options):
        self.build = build
        self.work = work
        self.env = dict(os.environ, HEXLUME_PIPE_DIR=os.path.join(work, "pipes"))
        self.processes = []
        self.serve(*options)

    def serve(self, *options):
        self.sim = self.spawn([os.path.join(self.build, "hexlume-hostsim"), "--web",
                               "127.0.0.1:0", "--no-stdin", *options])
        self.sim_lines = Lines(self.sim)
        match = self.sim_lines.wait_for(
            r"web rig at ((http://127\.0\.0\.1:(\d+)/)\?token=([0-9a-f]{32}))$", 20)
        if not match:
            raise RuntimeError("the simulator did not serve: " + "\n".join(self.sim_lines.lines))
        # The address to open, the page's own without the token, the token.
        self.url, self.base, self.port, self.token = (match.group(1), match.group(2),
                                                      int(match.group(3)), match.group(4))

    def stop_simulator(self):
        self.sim.send_signal(signal.SIGTERM)
        return self.sim.wait(10)

    def spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, **options)
        self.processes.append(process)
        return process

    def tool(self, *arguments):
        return self.spawn([os.path.join(self.build, "hexlume"), *arguments])

    def state(self):
        request = urllib.request.Request(self.base + "api/state",
                                         headers={"X-Hexlume-Token": self.token})
        with urllib.request.urlopen(request, timeout=5) as response:
            return json.load(response)

    def open_browser(self, chromium):
        profile = os.path.join(self.work, "profile")
        os.mkdir(profile)
        flags = CHROMIUM_FLAGS + [f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.browser = subprocess.Popen([chromium, *flags, "about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        active = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not (os.path.exists(active) and open(active).read().count("\n") >= 1):
            if time.monotonic() > deadline or self.browser.poll() is not None:
                raise RuntimeError("chromium did not start its DevTools endpoint")
            time.sleep(0.05)
        port = int(open(active).read().split("\n")[0])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as r:
            page = next(t for t in json.load(r) if t["type"] == "page")
        self.devtools = DevTools(page["webSocketDebuggerUrl"])
        self.devtools.call("Emulation.setDeviceMetricsOverride", width=1500, height=1060,
                           deviceScaleFactor=1, mobile=False)
        self.devtools.call("Page.enable")
        self.devtools.call("Runtime.enable")

    def close(self):
        if getattr(self, "browser", None):
            self.browser.terminate()
            self.browser.wait(10)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()


# Colors for every LED of the built-in profile: a rainbow from left to right.
def rainbow_arguments(state):
    ids = [led[0] for led in state["leds"]]
    arguments = []
    for i, led in enumerate(ids):
        hue = i / len(ids) * 6
        x = int(255 * (1 - abs(hue % 2 - 1)))
        r, g, b = [(255, x, 0), (x, 255, 0), (0, 255, x), (0, x, 255), (x, 0, 255),
                   (255, 0, x)][int(hue) % 6]
        arguments.append(f"{led}={r:02x}{g:02x}{b:02x}")
    return arguments


class PlainPage(BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!DOCTYPE html><title>another site</title><p>another site"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def another_origin():
    """A page on another port of this machine: another origin."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), PlainPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--artefacts", default=None)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    artefacts = os.path.abspath(options.artefacts or os.path.join(build, "browser"))
    os.makedirs(artefacts, exist_ok=True)
    chromium = find_chromium()
    if not chromium:
        print("no chromium: install it (Debian: chromium) or set HEXLUME_CHROMIUM")
        print("browser: 0 passed, 1 failed")
        return 1

    checks = CheckList("browser")
    check = checks.check

    work = tempfile.mkdtemp(prefix="hexlume-browser.", dir="/tmp")
    rig = None
    try:
        recording = os.path.join(work, "session.jsonl")
        rig = Rig(build, work, "--record", recording)
        rig.open_browser(chromium)
        page = rig.devtools
        page.call("Page.navigate", url=rig.url)
        ready = page.wait_until("document.body && document.body.dataset.ready === 'true' && "
                                "document.querySelectorAll('rect.led').length", 15)
        check("page loads and draws every LED", ready == len(rig.state()["leds"]),
              f"{ready} LED elements")

        # Lit through the library: the page follows within the bound.
        page.evaluate("""(() => { window.changedAt = {};
            new MutationObserver((records) => { for (const r of records)
              if (!(r.target.id in window.changedAt)) window.changedAt[r.target.id] = Date.now(); })
            .observe(document.getElementById('rig'), {subtree: true, attributeFilter: ['fill']});
            })()""")
        setter = rig.tool("set", "--hold", "0", "1=ff0000", "A=00ff00")
        lit_at = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and lit_at is None:
            leds = {led[0]: led for led in rig.state()["leds"]}
            if leds[1][1] == "#ff0000":
                lit_at = time.time() * 1000
            time.sleep(0.005)
        changed = page.wait_until("window.changedAt['led-1'] && "
                                  "document.getElementById('led-1').getAttribute('fill') === "
                                  "'#ff0000' && window.changedAt['led-1']", 5)
        lag = None if not (lit_at and changed) else changed - lit_at
        check("a color set through the library shows on the page", lag is not None and
              lag <= LIVE_BOUND_MS, f"{lag:.0f} ms after the host lit it" if lag is not None
              else "never")
        page.mouse("mouseMoved", *page.center_of("#led-1"))
        tooltip = page.wait_until("!document.getElementById('tooltip').hidden && "
                                  "document.getElementById('tooltip').textContent", 3) or ""
        check("an LED's tooltip names its id, color and client",
              "LED 1" in tooltip and "#ff0000" in tooltip and "client" in tooltip,
              tooltip.replace("\n", " | "))
        setter.send_signal(signal.SIGTERM)
        setter.wait(10)

        # The application: key presses and device events through its callbacks.
        watch = rig.tool("watch")
        watch_lines = Lines(watch)
        registered = False
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not registered:
            registered = any(c["keys"] or c["events"] for c in rig.state()["clients"])
            time.sleep(0.05)
        clients = page.wait_until("document.querySelector('#clients tbody').rows.length", 3)
        check("the page lists the connected client", registered and clients, f"{clients} rows")
        x, y = page.center_of('rect[data-key="A"]')
        page.mouse("mouseMoved", x, y)
        page.mouse("mousePressed", x, y)
        down = watch_lines.wait_for(r"^key 4 down", 5)
        pressed_shown = page.evaluate(
            "document.querySelector('rect[data-key=\"A\"]').classList.contains('pressed')")
        page.mouse("mouseReleased", x, y)
        up = watch_lines.wait_for(r"^key 4 up", 5)
        check("clicking key A calls the application's key callback: down, then up",
              bool(down and up and pressed_shown), "; ".join(watch_lines.lines[-2:]))

        seen = len(watch_lines.lines)
        page.mouse("mousePressed", *page.center_of("#plug-1"))
        page.mouse("mouseReleased", *page.center_of("#plug-1"))
        gone = watch_lines.wait_for(r"^device HS-MSE-0001 disconnected", 5, seen)
        faded = page.wait_until("document.getElementById('device-1') && "
                                "document.getElementById('device-1').getAttribute('opacity')", 3)
        page.wait_until("document.getElementById('plug-1').textContent === 'Plug'", 3)
        page.mouse("mousePressed", *page.center_of("#plug-1"))
        page.mouse("mouseReleased", *page.center_of("#plug-1"))
        back = watch_lines.wait_for(r"^device HS-MSE-0001 connected", 5, seen)
        check("unplugging the mouse calls the application's event callback, and plugging it",
              bool(gone and back and faded), f"faded to {faded}")

        # A page of another origin cannot press keys (the server refuses).
        other = another_origin()
        page.call("Page.navigate", url=other)
        page.wait_until("document.readyState === 'complete'", 10)
        status = page.evaluate(
            f"fetch('http://127.0.0.1:{rig.port}/api/key', {{method: 'POST', mode: 'no-cors', "
            "body: new URLSearchParams({device: '0', key: 'B', state: 'down'})})"
            ".then(() => 'sent', (e) => 'blocked: ' + e)")
        time.sleep(0.3)
        pressed = watch_lines.wait_for(r"^key 5 down", 0.5)
        check("a request from another origin presses no key", status == "sent" and not pressed,
              f"{status}; the application saw {'a' if pressed else 'no'} key")

        # The tab keeps its token: opened again without it, the page works.
        page.call("Page.navigate", url=rig.base)
        kept = page.wait_until("document.body && document.body.dataset.ready === 'true' && "
                               "document.querySelectorAll('rect.led').length", 10)
        check("the tab that opened the printed address works again without the token",
              kept == len(rig.state()["leds"]), f"{kept} LED elements")

        # A page without the token (another user's browser) says so and
        # cannot press a key, though it is this server's own page.
        page.evaluate("sessionStorage.clear()")
        page.call("Page.navigate", url=rig.base)
        denied = page.wait_until("document.body && document.body.dataset.denied === 'true' && "
                                 "!document.getElementById('denied').hidden && "
                                 "document.querySelector('main').hidden && "
                                 "document.getElementById('denied').textContent", 10) or ""
        seen = len(watch_lines.lines)
        status = page.evaluate(
            "fetch('/api/key', {method: 'POST', body: new URLSearchParams("
            "{device: '0', key: 'C', state: 'down'})}).then((r) => r.status, (e) => String(e))")
        pressed = watch_lines.wait_for(r"^key \d+ down", 0.5, seen)
        check("a page opened without the token shows why and presses no key",
              "open the address the simulator printed" in denied and status == 403
              and not pressed, f"{status}; the application saw {'a' if pressed else 'no'} key")

        # The picture, lit, for the eye and the docs.
        page.call("Page.navigate", url=rig.url)
        page.wait_until("document.body && document.body.dataset.ready === 'true'", 10)
        painter = rig.tool("set", "--hold", "0", *rainbow_arguments(rig.state()))
        painted = page.wait_until("document.getElementById('led-360') && "
                                  "document.getElementById('led-360').getAttribute('fill') !== "
                                  "'#000000'", 10)
        page.wait_until("document.querySelector('#log li')", 3)
        page.mouse("mouseMoved", *page.center_of('rect[data-key="Space"]'))
        time.sleep(0.2)
        shot = page.call("Page.captureScreenshot", format="png")
        png = os.path.join(artefacts, "rig.png")
        with open(png, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        check("a screenshot of the lit rig", bool(painted) and os.path.getsize(png) > 10000, png)
        painter.send_signal(signal.SIGTERM)
        painter.wait(10)

        # The session just run, played back in the page and rendered.
        stopped = rig.stop_simulator()
        rig.serve("--replay", recording)
        page.call("Page.navigate", url=rig.url)
        page.wait_until("document.body && document.body.dataset.ready === 'true'", 10)
        controls = page.evaluate("!document.getElementById('replay').hidden && "
                                 "document.getElementById('controls').hidden")
        initial = page.evaluate("document.getElementById('led-1').getAttribute('fill')")
        steps = 0
        while steps < 50 and page.evaluate(
                "document.getElementById('led-1').getAttribute('fill')") != "#ff0000":
            page.mouse("mousePressed", *page.center_of("#step"))
            page.mouse("mouseReleased", *page.center_of("#step"))
            page.wait_until("document.getElementById('position').textContent.startsWith("
                            f"'frame {steps + 2} ')", 3)
            steps += 1
        page.wait_until("document.getElementById('position').textContent.length", 3)
        with open(os.path.join(artefacts, "replay.png"), "wb") as out:
            out.write(base64.b64decode(page.call("Page.captureScreenshot", format="png")["data"]))
        check("the recorded session replays in the page, stepped to the first red LED",
              stopped == 0 and controls and initial == "#000000" and steps < 50,
              f"from {initial} in {steps} steps")
        rendered = os.path.join(artefacts, "session.svg")
        render = subprocess.run([os.path.join(build, "hexlume-hostsim"), "--render", recording,
                                 "--svg", rendered], capture_output=True, text=True)
        page.call("Page.navigate", url="file://" + rendered)
        page.wait_until("document.readyState === 'complete'", 10)
        animations = page.evaluate("document.getElementsByTagName('animate').length")
        # The browser plays it: LED 1's painted fill moves off its first color.
        first = page.evaluate("getComputedStyle(document.getElementById('led-1')).fill")
        moved = page.wait_until(
            f"getComputedStyle(document.getElementById('led-1')).fill !== {json.dumps(first)} "
            "&& getComputedStyle(document.getElementById('led-1')).fill", 15)
        check("the rendered SVG animates in the browser", render.returncode == 0 and
              animations > 0 and moved, f"{animations} animations, LED 1 from {first} to {moved}")
    except Exception as error:  # reported as a failure, with the reason
        check("the browser run", False, f"{type(error).__name__}: {error}")
    finally:
        if rig:
            rig.close()
        shutil.rmtree(work, ignore_errors=True)

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
