#!/usr/bin/python3
"""Reads pixels of a window through the X server (python3-xlib GetImage).

Usage: x_pixel.py <window-id> <x>,<y> [<x>,<y> ...]   (DISPLAY names the server)
Prints one line per point, "r,g,b", or ERROR with the reason.
       x_pixel.py --png <file> <window-id>
Writes the whole window as an RGB PNG and prints "SAVED <width> <height>".
       x_pixel.py --box <window-id> <x>,<y>,<w>,<h>
Prints the rectangle's rows, top first, one line each: its pixels as hex
"rrggbb" from left to right (one GetImage for the whole rectangle).
       x_pixel.py --rect <window-id> <x>,<y>,<w>,<h>
The same rows with each pixel as its "r,g,b" words."""
import struct
import sys
import zlib

from Xlib import X, display, error


def main():
    try:
        if sys.argv[1] == "--png":
            return save(display.Display(), sys.argv[3], sys.argv[2])
        if sys.argv[1] in ("--box", "--rect"):
            return box(display.Display(), sys.argv[2], sys.argv[3], sys.argv[1] == "--rect")
        return read(display.Display(), sys.argv[1], sys.argv[2:])
    except error.XError as e:
        # The window may be unmapped or gone: the caller asks again or fails.
        print("ERROR", type(e).__name__, flush=True)
        return 1


def window(d, wid):
    win = d.create_resource_object("window", int(wid, 0))
    geometry = win.get_geometry()
    if geometry.depth not in (24, 32):
        print("ERROR depth", geometry.depth, flush=True)
        return None, None
    return win, geometry


def pixels(win, x, y, w, h):
    image = win.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
    return image.data if isinstance(image.data, bytes) else bytes(image.data, "latin-1")


def read(d, wid, points):
    win, _ = window(d, wid)
    if win is None:
        return 1
    for point in points:
        x, y = (int(v) for v in point.split(","))
        data = pixels(win, x, y, 1, 1)
        # 24/32-bit TrueColor on Xvfb: B, G, R, pad.
        print("%d,%d,%d" % (data[2], data[1], data[0]), flush=True)
    return 0


def rgb_rows(data, w, h):
    """The rows of a w x h ZPixmap image as R, G, B bytes."""
    stride = len(data) // h  # ZPixmap rows are padded to 32 bits
    for y in range(h):
        row = data[y * stride:y * stride + 4 * w]
        rgb = bytearray(3 * w)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        yield rgb


def box(d, wid, rect, words=False):
    win, _ = window(d, wid)
    if win is None:
        return 1
    x, y, w, h = (int(v) for v in rect.split(","))
    for rgb in rgb_rows(pixels(win, x, y, w, h), w, h):
        if words:
            print(" ".join("%d,%d,%d" % tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)),
                  flush=True)
        else:
            print(rgb.hex(), flush=True)
    return 0


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def save(d, wid, path):
    win, geometry = window(d, wid)
    if win is None:
        return 1
    w, h = geometry.width, geometry.height
    rows = bytearray()
    for rgb in rgb_rows(pixels(win, 0, 0, w, h), w, h):
        rows += b"\0" + rgb
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
        f.write(chunk(b"IEND", b""))
    print("SAVED", w, h, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
