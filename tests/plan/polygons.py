# Random simple polygons (counter-clockwise, y up) with mapbox_earcut as the
# reference triangulation. Run with KIND, COUNT, SIZES ("lo,hi"), SEED and
# SAMPLES set as globals by the caller. Prints per polygon:
#   P n x0 y0 x1 y1 ...
#   T t              (earcut's triangle count)
#   S k  x y f ...   (sample points: f 1 inside an earcut triangle, 0 outside
#                     every triangle; samples on an earcut edge are left out)
import random

import mapbox_earcut
import numpy as np


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def drop_flat(pts):
    # Consecutive collinear points would make a flat ear; drop them.
    changed = True
    while changed and len(pts) > 3:
        changed = False
        out = []
        n = len(pts)
        for i in range(n):
            if cross(pts[i - 1], pts[i], pts[(i + 1) % n]) != 0:
                out.append(pts[i])
            else:
                changed = True
        pts = out
    return pts


def star(rng, n):
    import math
    # One angle per sector, kept apart so that rounding to integers cannot
    # move a point past its neighbour's ray.
    angles = [(i + rng.uniform(0.1, 0.9)) * 2 * math.pi / n for i in range(n)]
    r0 = rng.randint(20000, 200000)
    cx, cy = rng.randint(-500000, 500000), rng.randint(-500000, 500000)
    pts = []
    for a in angles:
        r = r0 * rng.uniform(0.3, 1.0)
        p = (cx + int(round(r * math.cos(a))), cy + int(round(r * math.sin(a))))
        if not pts or p != pts[-1]:
            pts.append(p)
    return pts


def skyline(rng, n, comb):
    # Bottom edge left to right, then a histogram of columns right to left:
    # a simple rectilinear polygon (rooms; with comb set, alternating teeth).
    cols = max(1, (n - 2) // 2)
    xs = [0]
    for _ in range(cols):
        xs.append(xs[-1] + (2 if comb else rng.randint(1, 40)))
    base = rng.randint(1, 30)
    heights = []
    for i in range(cols):
        if comb:
            h = base + (100 if i % 2 == 0 else 1)
        else:
            h = base + rng.randint(1, 200)
            while heights and h == heights[-1]:
                h = base + rng.randint(1, 200)
        heights.append(h)
    pts = [(xs[0], 0), (xs[-1], 0)]
    for i in range(cols - 1, -1, -1):
        pts.append((xs[i + 1], heights[i]))
        pts.append((xs[i], heights[i]))
    return pts


def on_segment(p, a, b):
    return (cross(a, b, p) == 0 and min(a[0], b[0]) <= p[0] <= max(a[0], b[0])
            and min(a[1], b[1]) <= p[1] <= max(a[1], b[1]))


def classify(p, tris):
    for a, b, c in tris:
        if on_segment(p, a, b) or on_segment(p, b, c) or on_segment(p, c, a):
            return None
    for a, b, c in tris:
        d1, d2, d3 = cross(a, b, p), cross(b, c, p), cross(c, a, p)
        if (d1 > 0 and d2 > 0 and d3 > 0) or (d1 < 0 and d2 < 0 and d3 < 0):
            return 1
    return 0


rng = random.Random(SEED)
lo, hi = (int(v) for v in SIZES.split(","))
out = []
for _ in range(COUNT):
    n = rng.randint(lo, hi)
    if KIND == "star":
        pts = star(rng, n)
    else:
        pts = skyline(rng, n, KIND == "comb")
    pts = drop_flat(pts)
    verts = np.array(pts, dtype=np.int32).reshape(-1, 2)
    idx = mapbox_earcut.triangulate_int32(verts, np.array([len(pts)], dtype=np.uint32))
    tris = [tuple(pts[int(i)] for i in idx[k:k + 3]) for k in range(0, len(idx), 3)]
    out.append("P %d %s" % (len(pts), " ".join("%d %d" % p for p in pts)))
    out.append("T %d" % len(tris))
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    # Samples near the vertices find the thin parts; the rest fall anywhere.
    samples = []
    for _ in range(SAMPLES):
        if rng.random() < 0.5:
            v = pts[rng.randrange(len(pts))]
            p = (v[0] + rng.randint(-3, 3), v[1] + rng.randint(-3, 3))
        else:
            p = (rng.randint(min(xs), max(xs)), rng.randint(min(ys), max(ys)))
        # Only triangles near the point can hold it.
        near = [t for t in tris
                if min(q[0] for q in t) <= p[0] <= max(q[0] for q in t)
                and min(q[1] for q in t) <= p[1] <= max(q[1] for q in t)]
        f = classify(p, near)
        if f is not None:
            samples.append("%d %d %d" % (p[0], p[1], f))
    out.append("S %d %s" % (len(samples), " ".join(samples)))
print("\n".join(out))
