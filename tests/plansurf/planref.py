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


# --- Entities' geometry and a reference rasteriser -------------------------
#
# Lit walls and stairs, the image quad and the style-12 cone, built from
# the written drawing rules, and a small rasteriser that draws triangles as
# GL does (perspective-correct attributes, depth test LEQUAL, per-draw
# blending, 8-bit frame buffer) so that the tests can compare every pixel
# whose value does not hang on an edge.


def plan_light(phi, theta, py=0.0):
    """The light position (x, y, z, distance scale) the plan view sets."""
    ph, th = math.radians(phi), math.radians(theta)
    return np.array([500 + 1000 * math.sin(ph) * math.sin(th),
                     500 - 1000 * math.sin(th) * math.cos(ph),
                     -2000 * math.cos(th) - py * math.sin(th), 6000.0])


def lit_colour(colour, alpha, light, p, n):
    """The light program's vertex colour (unclamped) for position p and
    normal n: (input + d) * (max(n . l, 0) + d)."""
    a = alpha / 255.0
    inp = np.array([(colour & 0xFF) / 255.0 * a, (colour >> 8 & 0xFF) / 255.0 * a,
                    (colour >> 16 & 0xFF) / 255.0 * a, a])
    to_light = light[:3] - np.array(p, dtype=np.float64)
    dist = np.linalg.norm(to_light)
    k = max(float(np.dot(np.array(n, dtype=np.float64), to_light / dist)), 0.0)
    d = 0.5 - dist / light[3]
    return (inp + d) * (k + d)


def wall_quad(p, q, z1, z2):
    """Two triangles and the normal of a wall's side quad from outline
    point p to q."""
    nx = 0 if p[0] != q[0] else (-1 if q[1] > p[1] else 1)
    ny = 0 if p[0] == q[0] else (-1 if q[0] > p[0] else 1)
    a, b, c, d = (p[0], p[1], z1), (p[0], p[1], z2), (q[0], q[1], z1), (q[0], q[1], z2)
    return [(a, b, c), (c, b, d)], (nx, ny, 0)


def straight_wall(start, end_x, base, height):
    """Faces of a wall of one segment along x (half-thickness 6, style 0):
    (name, triangles, normal or None for the top face)."""
    sx, sy = start
    outline = [(sx, sy - 6), (sx, sy + 6), (end_x, sy + 6), (end_x, sy - 6), (sx, sy - 6)]
    faces = []
    for i in range(len(outline) - 1):
        tris, normal = wall_quad(outline[i], outline[i + 1], base, base + height)
        faces.append(("side%d" % i, tris, normal))
    zt = base + height
    top = [((sx, sy + 6, zt), (end_x, sy + 6, zt), (sx, sy - 6, zt)),
           ((sx, sy - 6, zt), (end_x, sy + 6, zt), (end_x, sy - 6, zt))]
    faces.append(("top", top, None))
    return faces


def f32(v):
    return float(np.float32(v))


def stairs(rect, steps, first, last, direction, base, height):
    """Faces of a flight of stairs: (name, triangles, normal)."""
    x, y, w, h = rect
    n = last - first + 1
    w2, h2 = (h, w) if direction in (2, 3) else (w, h)
    N = 1 if direction in (2, 3) else -1
    z0 = f32((first - 1) * height / steps + base)
    D = f32(last * height / steps + base - z0)
    angle, off = {1: (180, (x + w2, y + h2)), 2: (90, (x, y + w2)),
                  3: (270, (x + h2, y))}.get(direction, (0, (x, y)))
    rad = f32(angle * 3.14159 / 180)
    c, s = math.cos(rad), math.sin(rad)

    def turn(px, py):
        return px * c + py * s, py * c - px * s

    def place(px, py, z):
        tx, ty = turn(px, py)
        return (tx + off[0], ty + off[1], z)

    faces = []
    for k in range(n):
        zk = z0 + k * D / n
        zk1 = z0 + (k + 1) * D / n
        y0 = (n - 1 - k) * h2 / n
        y1 = (n - k) * h2 / n
        quads = {
            "riser": ([(0, y1, zk), (w2, y1, zk), (0, y1, zk1), (0, y1, zk1), (w2, y1, zk),
                       (w2, y1, zk1)], (0, N, 0)),
            "tread": ([(0, y1, zk1), (w2, y1, zk1), (0, y0, zk1), (0, y0, zk1), (w2, y1, zk1),
                       (w2, y0, zk1)], (0, 0, -1)),
            "right": ([(w2, y1, zk1), (w2, y1, base), (w2, y0, base), (w2, y0, base),
                       (w2, y0, zk1), (w2, y1, zk1)], (-1, 0, 0)),
            "left": ([(0, y1, zk1), (0, y1, base), (0, y0, base), (0, y0, base), (0, y0, zk1),
                      (0, y1, zk1)], (1, 0, 0)),
        }
        for name, (pts, normal) in quads.items():
            placed = [place(*p) for p in pts]
            nx, ny = turn(normal[0], normal[1])
            faces.append(("%s%d" % (name, k), [tuple(placed[0:3]), tuple(placed[3:6])],
                          (nx, ny, normal[2])))
    return faces


def lit_draw(faces, colour, alpha, light):
    """A draw of lit faces with blending off (alpha 255)."""
    tris = []
    for name, triangles, normal in faces:
        for t in triangles:
            tris.append((t, [lit_colour(colour, alpha, light, p, normal) for p in t], name))
    return {"tris": tris, "blend": "off"}


def flat_draw(faces, colour, alpha=255, blend="alpha"):
    rgba = np.array([(colour & 0xFF) / 255.0, (colour >> 8 & 0xFF) / 255.0,
                     (colour >> 16 & 0xFF) / 255.0, alpha / 255.0])
    tris = [(t, [rgba] * 3, name) for name, triangles in faces for t in triangles]
    return {"tris": tris, "blend": blend}


def arc_points(cx, cy, r, start, end, centre_first):
    """The arc's vertex list."""
    g = 500 // r
    g = 1 if g < 2 else 10 if g > 10 else g
    pts = [(cx, cy)] if centre_first else []

    def at(a):
        rr = f32(r)
        t = a * 0.017453292519943295
        return (int(math.cos(t) * rr) + cx, int(math.sin(t) * rr) + cy)

    full = start == end
    a, e = (0, 360) if full else (start, end)
    if full or start <= end:
        e2 = e - 360 if e - a >= 361 else e
        while a < e2:
            pts.append(at(a))
            a += g
    else:
        e2 = e + 360 if a - e >= 361 else e
        while a > e2:
            pts.append(at(a))
            a -= g
    last = at(end)
    if not pts or pts[-1] != last:
        pts.append(last)
    return pts


def cone_draw(cx, cy, r, base, top, colour, alpha):
    """The style-12 arc's shaded fan: centre at `top` with factor 1, rim on
    the floor with factor 0.2; additive (source alpha, one)."""
    pts = arc_points(cx, cy, r, 0, 0, True)
    verts = [(pts[0][0], pts[0][1], top, 1.0)] + [(x, y, base, 0.2) for x, y in pts[1:]]
    rgba = np.array([(colour & 0xFF) / 255.0, (colour >> 8 & 0xFF) / 255.0,
                     (colour >> 16 & 0xFF) / 255.0, alpha / 255.0])
    tris = []
    for i in range(1, len(verts) - 1):
        t = (verts[0], verts[i], verts[i + 1])
        tris.append((tuple(v[:3] for v in t), [rgba * v[3] for v in t], "cone"))
    return {"tris": tris, "blend": "add", "depth_write": False}


def image_draw(corner0, corner2, z, texel):
    """An image entity's quad (a triangle strip) with texture coordinates
    0..1 (the picture fills its texture); texel(u, v) gives the sampled
    RGBA or NaNs where filtering mixes texels."""
    (x0, y0), (x1, y1) = corner0, corner2
    v = [((x0, y0, z), (0.0, 0.0)), ((x0, y1, z), (0.0, 1.0)), ((x1, y0, z), (1.0, 0.0)),
         ((x1, y1, z), (1.0, 1.0))]
    tris = []
    for t in ((v[0], v[1], v[2]), (v[2], v[1], v[3])):
        tris.append((tuple(p for p, _ in t), [np.array(uv) for _, uv in t], "image"))

    def shade(uv):
        return np.array([texel(u, w) for u, w in uv]).reshape(len(uv), 4)
    return {"tris": tris, "blend": "off", "shade": shade}


def render(m, width, height, draws, background, margin=1.5):
    """Draws in order onto a cleared screen of colour `background`
    (0x00BBGGRR). Returns rows of tokens, top row first: the expected
    0x00BBGGRR colour in hex, or '?' where the result hangs on an edge
    (another face, or none, within `margin` pixels), on a depth tie or on a
    sample a draw marks unknown (NaN); and the count of known pixels per
    last face drawn there."""
    offs = [(0.0, 0.0)] + [(margin * math.cos(k * math.pi / 4), margin * math.sin(k * math.pi / 4))
                           for k in range(8)]
    gy, gx = np.mgrid[0:height, 0:width]
    px = np.stack([gx + 0.5 + dx for dx, dy in offs])
    py = np.stack([gy + 0.5 + dy for dx, dy in offs])
    bg = np.array([(background & 0xFF), (background >> 8 & 0xFF),
                   (background >> 16 & 0xFF)]) / 255.0
    colour = np.broadcast_to(bg, px.shape + (3,)).copy()
    depth = np.ones(px.shape)
    sig = np.zeros(px.shape, dtype=np.int64)
    unknown = np.zeros(px.shape, dtype=bool)
    last = np.full(px.shape, "", dtype=object)
    names = {}
    for draw in draws:
        write_depth = draw.get("depth_write", True)
        for pts, attrs, face in draw["tris"]:
            fid = names.setdefault(face, len(names) + 1)
            clip = [m @ np.array([p[0], p[1], p[2], 1.0]) for p in pts]
            w = [c[3] for c in clip]
            sx = [(c[0] / c[3] + 1) * width / 2 for c in clip]
            sy = [(1 - c[1] / c[3]) * height / 2 for c in clip]
            z = [c[2] / c[3] for c in clip]
            den = (sy[1] - sy[2]) * (sx[0] - sx[2]) + (sx[2] - sx[1]) * (sy[0] - sy[2])
            if abs(den) < 1e-9:
                continue
            b0 = ((sy[1] - sy[2]) * (px - sx[2]) + (sx[2] - sx[1]) * (py - sy[2])) / den
            b1 = ((sy[2] - sy[0]) * (px - sx[2]) + (sx[0] - sx[2]) * (py - sy[2])) / den
            b2 = 1 - b0 - b1
            inside = (b0 >= 0) & (b1 >= 0) & (b2 >= 0)
            zs = b0 * z[0] + b1 * z[1] + b2 * z[2]
            unknown |= inside & (np.abs(zs - depth) < 1e-5)
            ok = inside & (zs <= depth)
            if not ok.any():
                continue
            q0, q1, q2 = b0[ok] / w[0], b1[ok] / w[1], b2[ok] / w[2]
            qs = q0 + q1 + q2
            a = (np.outer(q0, attrs[0]) + np.outer(q1, attrs[1]) + np.outer(q2, attrs[2])) / qs[:, None]
            if "shade" in draw:
                a = draw["shade"](a)
            unknown[ok] |= np.isnan(a).any(axis=1)
            src = np.clip(np.nan_to_num(a), 0.0, 1.0)
            dst = colour[ok]
            if draw["blend"] == "off":
                out = src[:, :3]
            elif draw["blend"] == "add":
                out = dst + src[:, :3] * src[:, 3:4]
            else:
                out = src[:, :3] * src[:, 3:4] + dst * (1 - src[:, 3:4])
            colour[ok] = np.round(np.clip(out, 0.0, 1.0) * 255) / 255
            if write_depth:
                depth[ok] = zs[ok]
            sig[ok] = (sig[ok] * 1000003 + fid) % (1 << 61)
            last[ok] = face
    rows, counts = [], {}
    for r in range(height):
        tokens = []
        for c in range(width):
            if unknown[:, r, c].any() or (sig[:, r, c] != sig[0, r, c]).any():
                tokens.append("?")
                continue
            rgb = np.round(colour[0, r, c] * 255).astype(int)
            tokens.append("%x" % (rgb[0] | rgb[1] << 8 | rgb[2] << 16))
            counts[last[0, r, c]] = counts.get(last[0, r, c], 0) + 1
        rows.append(" ".join(tokens))
    return rows, counts


def print_render(rows, counts):
    print(" ".join("%s=%d" % (k or "-", v) for k, v in sorted(counts.items())))
    print("\n".join(rows))
