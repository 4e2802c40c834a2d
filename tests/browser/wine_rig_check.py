#!/usr/bin/env python3
"""The Windows simulator's web rig, seen from the Linux side: starts
hexlume-hostsim.exe --web under Wine, fetches the page, the state and the
event stream, and presses a key. Prints one line per check and
"wine-web: N passed, M failed".

    wine_rig_check.py --hostsim build/windows/hexlume-hostsim.exe --runner scripts/wine-run
"""
import argparse
import http.client
import json
import re
import subprocess
import sys
import threading
import time
import urllib.parse

from check_list import CheckList


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostsim", required=True)
    parser.add_argument("--runner", required=True)
    options = parser.parse_args()
    checks = CheckList("wine-web")
    check = checks.check

    sim = subprocess.Popen([options.runner, options.hostsim, "--web", "127.0.0.1:0", "--no-stdin"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    found = threading.Event()
    port = []
    token = []

    def read():
        for line in sim.stdout:
            lines.append(line.rstrip())
            match = re.search(r"web rig at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$",
                              line.rstrip())
            if match:
                port.append(int(match.group(1)))
                token.append(match.group(2))
                found.set()

    threading.Thread(target=read, daemon=True).start()
    try:
        found.wait(90)
        if not check("the simulator serves the web rig under Wine", port, " | ".join(lines[-3:])):
            return checks.finish()
        connection = http.client.HTTPConnection("127.0.0.1", port[0], timeout=20)
        connection.request("GET", "/")
        page = connection.getresponse()
        body = page.read().decode()
        check("GET / is the page", page.status == 200 and "/rig.js" in body, f"{page.status}")

        connection.request("GET", "/api/state")
        unknown = connection.getresponse()
        unknown.read()
        check("GET /api/state without the token is refused", unknown.status == 403,
              f"{unknown.status}")
        with_token = {"X-Hexlume-Token": token[0]}
        connection.request("GET", "/api/state", headers=with_token)
        state = connection.getresponse()
        devices = json.loads(state.read()).get("devices", [])
        check("GET /api/state lists the devices", state.status == 200 and len(devices) == 3,
              f"{len(devices)} devices")

        stream = http.client.HTTPConnection("127.0.0.1", port[0], timeout=20)
        stream.request("GET", "/events?token=" + token[0])
        events = stream.getresponse()
        first = b""
        while b"\n\n" not in first and len(first) < 1 << 20:
            chunk = events.readline()
            if not chunk:
                break
            first += chunk
        check("GET /events starts with the whole state",
              events.status == 200 and first.startswith(b"event: state\ndata: {"),
              first[:40].decode(errors="replace").replace("\n", "\\n"))
        stream.close()

        body = urllib.parse.urlencode({"device": 0, "key": "A", "state": "down"})
        connection.request("POST", "/api/key", body,
                           {"Content-Type": "application/x-www-form-urlencoded", **with_token})
        key = connection.getresponse()
        text = key.read().decode()
        check("POST /api/key runs the console's key command", key.status == 200 and
              text == "key: sent to 0 clients\n", text.strip())
        connection.request("POST", "/api/key", body,
                           {"Content-Type": "application/x-www-form-urlencoded",
                            "Origin": "http://evil.example", **with_token})
        refused = connection.getresponse()
        refused.read()
        check("a change from another origin is refused", refused.status == 403,
              f"{refused.status}")
    except Exception as error:
        check("the run", False, f"{type(error).__name__}: {error}")
    finally:
        sim.terminate()
        try:
            sim.wait(20)
        except subprocess.TimeoutExpired:
            sim.kill()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
