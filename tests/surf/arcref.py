#!/usr/bin/python3
"""Reference arc textures, written from the drawing rules alone: the coverage
texture of a one-colour arc and the colour texture of a segmented ring.
Floats are single precision through struct round trips; pi is 3.1415915
where radians become degrees.

Run: arcref.py arc1 W H THICKNESS START SWEEP [MAX_SIDE]
     arcref.py arc2 W H THICKNESS START,END,C0,C1 [...]
prints the texture side and the bytes in hex.
"""

import math
import struct
import sys


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


PI = f32(3.1415915)


def isqrt(v):
    return math.isqrt(v)


def trunc(v):
    return int(v)


def coverage(dist, outer, inner):
    return coverage16(dist, 16 * outer, 16 * inner)


def coverage16(dist, o, i):
    """Radii in sixteenths of a pixel."""
    if i < dist < o:
        return 255
    if o <= dist < o + 16:
        return min((o + 16 - dist) * 16, 255)
    if i - 16 < dist <= i:
        return min((dist - i + 16) * 16, 255)
    return 0


def side(r):
    return ((2 * r + 1) & ~3) + 4


def degrees(dy, dx, scale):
    a = f32(math.atan2(f32(dy), f32(dx)))
    return trunc(f32(f32(a * f32(scale)) / PI))


def cap(bits, n, c, thickness, middle, deg):
    r = f32(thickness / 2.0)
    t = f32(f32(f32(deg) * PI) / f32(180.0))
    cx = f32(c + f32(middle * f32(math.cos(t))))
    cy = f32(c - f32(middle * f32(math.sin(t))))
    x0, x1 = max(trunc(f32(cx - r)), 0), min(trunc(f32(f32(cx + r) + f32(0.5))), n - 1)
    y0, y1 = max(trunc(f32(cy - r)), 0), min(trunc(f32(f32(cy + r) + f32(0.5))), n - 1)
    fx, fy, lim = trunc(f32(16 * cx)), trunc(f32(16 * cy)), trunc(f32(16 * r))
    for y in range(y0, y1):
        for x in range(x0, x1):
            d = isqrt((16 * x - fx) ** 2 + (16 * y - fy) ** 2)
            if d < lim:
                bits[y * n + x] = 255
            elif d <= 31:
                # values above a byte saturate
                bits[y * n + x] = max(bits[y * n + x], min((32 - d) * 255 // 16, 255))


def arc1(w, h, thickness, start, sweep, max_side=None):
    d = min(w, h)
    if d < 4:
        return 0, b""
    full = d // 2
    # A ring whose texture would pass max_side is built at the largest
    # radius that fits, its band scaled by the same ratio.
    R = full
    while max_side is not None and R >= 2 and side(R) > max_side:
        R -= 1
    if R < 2:
        return 0, b""
    ratio = R / full
    o = 16 * R
    i = o - int(16.0 * thickness * ratio) if R < full else o - 16 * thickness
    band = f32(thickness * ratio)
    s = start % 360
    e = s + sweep
    n = side(R)
    c = n // 2 - 1
    bits = bytearray(n * n)
    for y in range(n):
        dy = c - y
        for x in range(n):
            dx = x - c
            dist = isqrt((16 * abs(dx)) ** 2 + (16 * abs(dy)) ** 2)
            cov = coverage16(dist, o, i)
            if not cov:
                continue
            a = degrees(dy, dx, 180.0)
            if a < 0:
                a += 360
            inside = (s <= a <= e) if e < 360 else (a >= s or a <= e - 360)
            if inside:
                bits[y * n + x] = cov
    middle = f32(f32(i + o) / 32.0)
    cap(bits, n, c, band, middle, s)
    cap(bits, n, c, band, middle, e)
    return n, bytes(bits)


def segment_colour(segs, a):
    for start, end, c0, c1 in segs:
        start %= 3600
        end %= 3600
        at = a
        if end >= start:
            if at < start or at > end:
                continue
            span = end - start
        else:
            if end < at < start:
                continue
            if at < start:
                at += 3600
            span = end - start + 3600
        f = 0 if span < 1 else (at - start) * 255 // span
        out = 0
        for shift in (0, 8, 16):
            cs, ce = (c0 >> shift) & 255, (c1 >> shift) & 255
            out |= ((ce * f + cs * (255 - f)) // 255) << shift
        return out
    return None


def arc2(w, h, thickness, segs):
    segs = segs[:16]
    d = min(w, h)
    R = d // 2
    Rc = min(R, 128)
    t = thickness
    if d > 1:
        # C division truncates toward zero
        q = abs(thickness * Rc) // R
        t = q if thickness * Rc >= 0 else -q
    if Rc < 2:
        return 0, b""
    Ri = Rc - t
    n = side(Rc)
    H = n // 2
    out = bytearray(n * n * 4)
    for y in range(n):
        dy = H - 1 - y
        for x in range(n):
            dx = x + 1 - H
            dist = isqrt((16 * abs(dx)) ** 2 + (16 * abs(dy)) ** 2) \
                if abs(dx) < H and abs(dy) < H else 0
            cov = coverage(dist, Rc, Ri)
            if not cov:
                continue
            a = degrees(dy, dx, 1800.0)
            if a < 0:
                a += 3600
            col = segment_colour(segs, a)
            if col is None:
                continue
            i = 4 * (y * n + x)
            out[i:i + 4] = bytes([col & 255, (col >> 8) & 255, (col >> 16) & 255, cov])
    return n, bytes(out)


def main(argv):
    kind = argv[1]
    w, h, thickness = int(argv[2]), int(argv[3]), int(argv[4])
    if kind == "arc1":
        max_side = int(argv[7]) if len(argv) > 7 else None
        n, data = arc1(w, h, thickness, int(argv[5]), int(argv[6]), max_side)
    else:
        segs = [tuple(int(v, 0) for v in s.split(",")) for s in argv[5:]]
        n, data = arc2(w, h, thickness, segs)
    print(n)
    print(data.hex())


if __name__ == "__main__":
    main(sys.argv)
