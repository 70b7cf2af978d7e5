#!/usr/bin/python3
"""Reference drawing-pad map: soft lines drawn into a one-byte-per-pixel map
by the pad's line rule (end points kept `margin` pixels inside, three bytes
across the line falling from 255 to 0 at about 1.5 pixels), written from
the rule alone. Bytes outside the map are not written.

Run: drawref.py W H MARGIN [nodot] x0,y0 x1,y1 ...   (W, H rounded to 4)
draws the dot at the first point (not with nodot: a redrawn stroke) and a
segment between each pair of consecutive points, and prints the map in hex.
"""

import math
import sys


def segment(bits, W, H, p, a, b):
    def inside(v, extent):
        return min(max(v - 1, p), extent - p)

    xa, ya = inside(a[0], W), inside(a[1], H)
    xb, yb = inside(b[0], W), inside(b[1], H)
    dx, dy = xb - xa, yb - ya
    if abs(dx) <= abs(dy):
        major = 1 if dy == 0 else abs(dy)
        minor = abs(dx)
        mstep = (0, -1 if dy < 0 else 1)
        nstep = (-1 if xb < xa else 1, 0)
    else:
        major, minor = abs(dx), abs(dy)
        mstep = (-1 if dx < 0 else 1, 0)
        nstep = (0, -1 if dy < 0 else 1)
    length = math.isqrt(minor * minor + major * major)
    k = 100000 // (2 * length)

    def div(a, b):  # C division, truncating toward zero
        q = abs(a) // abs(b)
        return q if (a >= 0) == (b > 0) else -q

    def plot(x, y, D):
        if 0 <= x < W and 0 <= y < H:
            v = 255 - min(255, max(0, div(div(D, 100) * 255, 1500)))
            bits[y * W + x] = max(bits[y * W + x], v)

    x, y = xa, ya
    e, err = 0, 2 * minor - major
    for _ in range(major + 1):
        plot(x, y, e * k)
        plot(x + nstep[0], y + nstep[1], (2 * major - e) * k)
        plot(x - nstep[0], y - nstep[1], (e + 2 * major) * k)
        if err >= 0:
            x, y = x + nstep[0], y + nstep[1]
            e = err - major
            err += 2 * (minor - major)
        else:
            e = err + major
            err += 2 * minor
        x, y = x + mstep[0], y + mstep[1]


def main(argv):
    W, H, p = int(argv[1]), int(argv[2]), int(argv[3])
    rest = argv[4:]
    dot = rest[0] != "nodot"
    if not dot:
        rest = rest[1:]
    pts = [tuple(int(v) for v in s.split(",")) for s in rest]
    bits = bytearray(W * H)
    if dot:
        segment(bits, W, H, p, pts[0], pts[0])
    for a, b in zip(pts, pts[1:]):
        segment(bits, W, H, p, a, b)
    print(bytes(bits).hex())


if __name__ == "__main__":
    main(sys.argv)
