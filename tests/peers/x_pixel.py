#!/usr/bin/python3
"""Reads pixels of a window through the X server (python3-xlib GetImage).

Usage: x_pixel.py <window-id> <x>,<y> [<x>,<y> ...]   (DISPLAY names the server)
Prints one line per point, "r,g,b", or ERROR with the reason."""
import sys

from Xlib import X, display, error


def main():
    try:
        return read(display.Display())
    except error.XError as e:
        # The window may be unmapped or gone: the caller asks again or fails.
        print("ERROR", type(e).__name__, flush=True)
        return 1


def read(d):
    win = d.create_resource_object("window", int(sys.argv[1], 0))
    geometry = win.get_geometry()
    if geometry.depth not in (24, 32):
        print("ERROR depth", geometry.depth, flush=True)
        return 1
    for point in sys.argv[2:]:
        x, y = (int(v) for v in point.split(","))
        image = win.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else bytes(image.data, "latin-1")
        # 24/32-bit TrueColor on Xvfb: B, G, R, pad.
        print("%d,%d,%d" % (data[2], data[1], data[0]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
