"""A rainbow wave across the keyboard, moving with time.

Shows one device's LED positions and frames: each frame's colors are sent
in one request by flush().

    python3 rainbow.py [SECONDS]     10 s by default; Ctrl-C ends it earlier
"""
import colorsys
import sys
import time

import hexlume


def find_keyboard(client):
    """The index and LED positions of the device that has the LED of A (else device 0)."""
    led_of_a = client.led_for_key("A")
    for device in range(client.device_count()):
        positions = client.positions(device)
        if any(p.led_id == led_of_a for p in positions):
            return device, positions
    return 0, client.positions(0)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    try:
        client = hexlume.connect()
    except hexlume.HostUnreachable:
        sys.exit("no lighting host answered")
    with client:
        device, positions = find_keyboard(client)
        if not positions:
            sys.exit(f"device {device} has no LED positions")
        left_edge = min(p.left for p in positions)
        width = max(p.left for p in positions) - left_edge or 1.0
        print(f"rainbow on device {device}: {len(positions)} LEDs for {seconds:g} s", flush=True)
        frame = client.frame(device)
        start = time.monotonic()
        try:
            while time.monotonic() - start < seconds:
                t = time.monotonic() - start
                for p in positions:
                    # The whole color wheel across the keyboard, one width a second.
                    hue = ((p.left - left_edge) / width - t) % 1.0
                    r, g, b = colorsys.hsv_to_rgb(hue, 1.0, 1.0)
                    frame[p.led_id] = (int(r * 255), int(g * 255), int(b * 255))
                frame.flush()
                time.sleep(1 / 30)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
