"""Reactive typing: a letter key lights up while it is held down.

Key presses reach a callback on a library thread with the host's vendor key
code. The codes are read as USB keyboard usage ids (A = 4 ... Z = 29), which
is what the host simulator reports; adapt LETTER_OF_KEY to your host.

    python3 reactive.py [SECONDS]    30 s by default; Ctrl-C ends it earlier
"""
import colorsys
import string
import sys
import time

import hexlume

LETTER_OF_KEY = {4 + i: letter for i, letter in enumerate(string.ascii_uppercase)}


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    try:
        client = hexlume.connect()
    except hexlume.HostUnreachable:
        sys.exit("no lighting host answered")
    with client:
        led_of = {letter: client.led_for_key(letter) for letter in string.ascii_uppercase}
        presses = 0

        # Runs on the library's notification thread, one key at a time: it may
        # call the client, and should be quick. An exception here is printed.
        def on_key(vendor_key, pressed):
            nonlocal presses
            letter = LETTER_OF_KEY.get(vendor_key)
            if letter is None:
                return
            color = (0, 0, 0)
            if pressed:
                presses += 1
                r, g, b = colorsys.hsv_to_rgb((presses * 0.13) % 1.0, 1.0, 1.0)
                color = (int(r * 255), int(g * 255), int(b * 255))
            client.set_colors({led_of[letter]: color})
            print(letter, "down" if pressed else "up", flush=True)

        try:
            client.on_key(on_key)
        except hexlume.HexlumeError as error:
            sys.exit(f"the host refused key presses: {error}")
        print(f"ready: type letters for {seconds:g} s", flush=True)
        try:
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                time.sleep(0.5)
                # A broken connection is found by a call, which reconnects and
                # registers on_key again: without one no key would come.
                try:
                    client.device_count()
                except hexlume.HostUnreachable:
                    pass
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
