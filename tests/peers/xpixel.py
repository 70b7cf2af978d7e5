#!/usr/bin/python3
"""Reads the colours a window shows, one point per command (python3-xlib,
XGetImage on the window itself: Xvfb has no compositor).

Usage: xpixel.py <window-id>   (DISPLAY names the server)
Commands (stdin), one per line:
  pixel <x> <y>     answers PIXEL <r>,<g>,<b> for the window point
  colours <x> <y> <w> <h>   answers COLOURS <n>: how many different colours
                    the rectangle shows (text's anti-aliased edges give many)
  quit
A point outside the window or a window that went answers ERROR <text>; the
program goes on with the next command."""
import sys

from Xlib import X, display, error


def main():
    d = display.Display()
    win = d.create_resource_object("window", int(sys.argv[1], 0))
    print("READY", flush=True)
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "quit":
            break
        if (w[0], len(w)) not in (("pixel", 3), ("colours", 5)):
            print("ERROR bad command", flush=True)
            continue
        try:
            x, y = int(w[1]), int(w[2])
            width, height = (int(w[3]), int(w[4])) if len(w) == 5 else (1, 1)
            image = win.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
            # A 24-bit visual stores a pixel as 32 bits, blue first.
            data = image.data
            if w[0] == "pixel":
                print("PIXEL %d,%d,%d" % (data[2], data[1], data[0]), flush=True)
            else:
                colours = {bytes(data[i:i + 3]) for i in range(0, len(data), 4)}
                print("COLOURS %d" % len(colours), flush=True)
        except (error.XError, ValueError) as e:
            print("ERROR %s" % type(e).__name__, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
