"""The plan view's drawing arithmetic in numpy, from the written rules: the
fit, the view matrix (column-major 4x4 matrices, each step multiplied on the
right) and the projection of plan points to screen pixels.

Used by the plan-view tests through /usr/bin/python3; never calls client
code.
"""

import math

import numpy as np


def col(m16):
    """A 4x4 array from 16 column-major floats."""
    return np.array(m16, dtype=np.float64).reshape(4, 4).T


def flat(m):
    return [float(v) for v in m.T.reshape(16)]


def translate(x, y, z):
    t = np.identity(4)
    t[0:3, 3] = (x, y, z)
    return t


def scale(s):
    return np.diag([s, s, s, 1.0])


def rotate_x(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    r = np.identity(4)
    r[1, 1], r[2, 1], r[1, 2], r[2, 2] = c, s, -s, c
    return r


def rotate_axis(deg, u):
    """The rotation of the matrix library about the unit axis u: its
    elements (row, column) as that library writes them."""
    u = np.array(u, dtype=np.float64)
    ux, uy, uz = u / np.linalg.norm(u)
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    t = 1 - c
    r = np.identity(4)
    r[0, 0] = ux * ux + (uy * uy + uz * uz) * c
    r[1, 0] = ux * uy * t - uz * s
    r[2, 0] = ux * uz * t + uy * s
    r[0, 1] = ux * uy * t + uz * s
    r[1, 1] = uy * uy + (ux * ux + uz * uz) * c
    r[2, 1] = uy * uz * t - ux * s
    r[0, 2] = ux * uz * t - uy * s
    r[1, 2] = uy * uz * t + ux * s
    r[2, 2] = uz * uz + (ux * ux + uy * uy) * c
    return r


def fit(W, H, rect, zoom, fit_style):
    """f (thousandths) of the fit: rect = (x, y, width, height)."""
    rw, rh = max(1, rect[2]), max(1, rect[3])
    if int(W * 1000 / H) > rw * 1000 // rh:
        f = int(H * 1000 / rh)
    else:
        f = int(W * 1000 / rw)
    if not fit_style:
        f = int(f * zoom / 1000)
    return f


def view(base16, sx, sy, W, H, rect, zoom, fit_style, phi, theta, px, py):
    s = fit(W, H, rect, zoom, fit_style) / 1000.0
    th = math.radians(theta)
    ph = math.radians(phi)
    cx = rect[0] + int(rect[2] / 2)
    cy = rect[1] + int(rect[3] / 2)
    tx = (W // 2) - W * 0.5 - cx * s + px * math.cos(ph) + py * math.sin(ph)
    ty = (H // 2) - H * 0.5 - cy * s + py * math.cos(ph) - px * math.sin(ph)
    tz = -py * math.sin(th)
    m = col(base16)
    m = m @ translate(sx + W * 0.5, sy + H * 0.5, 0)
    m = m @ rotate_axis(phi, (0, math.sin(th), -math.cos(th)))
    m = m @ rotate_x(theta)
    m = m @ translate(tx, ty, tz)
    m = m @ scale(s)
    return m


def project(m, x, y, z, width, height):
    """Pixel position (x right, y down from the top row) of a plan point."""
    v = m @ np.array([x, y, z, 1.0])
    nx, ny = v[0] / v[3], v[1] / v[3]
    return (nx + 1) * width / 2, (1 - ny) * height / 2


def classify(corners, width, height, margin=1.5):
    """Per pixel of a width x height screen, top row first: 'i' when the
    pixel centre lies inside the convex screen quadrilateral by more than
    margin pixels, 'o' when outside by more than margin, '?' otherwise."""
    pts = np.array(corners)
    # Orientation of the polygon, so inside is the same side of every edge.
    area = 0.0
    for i in range(len(pts)):
        a, b = pts[i], pts[(i + 1) % len(pts)]
        area += a[0] * b[1] - b[0] * a[1]
    sign = 1.0 if area > 0 else -1.0
    out = []
    for row in range(height):
        line = []
        for c in range(width):
            p = np.array([c + 0.5, row + 0.5])
            d = []
            for i in range(len(pts)):
                a, b = pts[i], pts[(i + 1) % len(pts)]
                e = b - a
                cross = e[0] * (p[1] - a[1]) - e[1] * (p[0] - a[0])
                d.append(sign * cross / np.linalg.norm(e))
            md = min(d)
            line.append('i' if md > margin else 'o' if md < -margin else '?')
        out.append("".join(line))
    return out
