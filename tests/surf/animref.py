#!/usr/bin/python3
"""Reference of the surface animation curves, written from their formulas
alone: exact integers (no 32-bit wrap, so spans beyond 32 bits give the
mathematically intended value) and single precision emulated by rounding
every float operation through struct.

Each function replays ticks at the given elapsed times (milliseconds since
the animation's start, rising) and returns one line of "result value done"
triples (rectangles: "result x y w h progress done"), separated by ';'.
"""

import math
import struct

I32_MIN, I32_MAX = -(1 << 31), (1 << 31) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def trunc(x):
    """Float to integer toward zero, saturated to 32 bits."""
    if x != x:
        return 0
    if x >= 2147483647.0:
        return I32_MAX
    if x <= -2147483648.0:
        return I32_MIN
    return int(x)


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def wrap(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def fmul(*xs):
    r = f32(xs[0])
    for x in xs[1:]:
        r = f32(r * f32(x))
    return r


# --- Scalar animations ----------------------------------------------------

def scalar_params(d, easing):
    if d > 0 and easing == 0:
        a = d // 3
        k = f32(66660000.0 / f32(a * a)) if a else 0.0
        v = 3334000 // (d - 2 * a)
        return a, k, v
    return 0, 0.0, 0


def scalar_curve(start, target, d, easing, a, k, v, t):
    if easing == 0:
        if t < a:
            p = trunc(f32(fmul(k, t, t) / 20000.0))
        elif t <= d - a:
            p = v * (t - a) // 1000 + 3333
        else:
            r = f32(f32(d) - f32(t))
            p = 10000 - trunc(f32(fmul(k, r, r) / 20000.0))
        return tdiv(target * p, 10000) + tdiv((10000 - p) * start, 10000)
    span = abs(target - start)
    if easing == 1:
        x = span * (d - t) * (d - t) // (d * d)
        return target - x if target > start else target + x
    step = t * span // d
    return start + step if target > start else start - step


def scalar(start, target, d, delay, easing, times):
    d = 0 if start == target else d
    a, k, v = scalar_params(d, easing)
    cur, done, out = start, 0, []
    for e in times:
        if d == 0:
            done, cur, res = 1, target, 1
        else:
            t = min(max(e - delay, 0), d)
            value = scalar_curve(start, target, d, easing, a, k, v, t)
            res = 0
            if t == d:
                value, done = target, 1
                res = int(value != cur)
            elif value != cur:
                done = done or int(value == target)
                res = 1
            cur = value
        out.append("%d %d %d" % (res, cur, done))
    return ";".join(out)


def velocity(start, target, d, delay, easing, e):
    d = 0 if start == target else d
    if d == 0:
        return 0
    a, k, v = scalar_params(d, easing)
    t = min(max(e - delay, 0), d)
    span = abs(target - start)
    if easing == 0:
        if t < a:
            r = trunc(f32(fmul(k, t) / 1000.0))
        elif t > d - a:
            r = trunc(f32(fmul(k, d - t) / 1000.0))
        else:
            r = v
    elif easing == 1:
        r = span * (d - t) * 2 // (d * d)
    else:
        r = span // d
    return -r if start >= target else r


# --- Fling and jog ----------------------------------------------------------

def fling(start, vel, dec, lo, hi, times):
    d = min(abs(vel) * 1000 // dec, 0xFFFFFFFF) if dec > 0 else 0
    cur, done, out = start, 0, []
    for e in times:
        if d == 0:
            done, res = 1, 1
        else:
            t = e
            if t > d:
                done, t = 1, d
            ts = f32(f32(t) / 1000.0)
            acc = f32(-dec if vel < 0 else dec)
            moved = f32(fmul(vel, ts) + f32(start))
            value = trunc(f32(f32(moved - fmul(acc, ts, ts, 0.5)) + 0.5))
            if value == cur:
                res = 0
            else:
                if value > hi:
                    if not cur > hi:
                        done = 1
                    value = hi
                elif value < lo:
                    if not cur < lo:
                        done = 1
                    value = lo
                cur, res = value, 1
        out.append("%d %d %d" % (res, cur, done))
    return ";".join(out)


def jog(kind, start, bound, rate, times):
    cur, done, out = start, 0, []
    for t in times:
        moved = tdiv(t * rate, 1000)
        moved_u = t * (rate & 0xFFFFFFFF) // 1000
        value = start
        if kind == 23:
            value = start - moved_u
            if value <= bound:
                value, done = bound, 1
        elif kind == 24:
            value = start + moved_u
            if value >= bound:
                value, done = bound, 1
        elif kind in (52, 53, 54):
            value = wrap(start - moved)
        elif kind in (86, 87, 88):
            if bound > start:
                value = start + moved
                if value >= bound:
                    value, done = bound, 1
            else:
                value = start - moved
                if value <= bound:
                    value, done = bound, 1
        value = wrap(value)
        if value == cur and not done:
            res = 0
        else:
            cur, res = value, 1
        out.append("%d %d %d" % (res, cur, done))
    return ";".join(out)


# --- Rectangles ---------------------------------------------------------------

def rect(kind, frm, to, d, delay, easing, times):
    if easing == 1:
        v = 2000000 // d
        k = f32(f32(v) / f32(d))
        a, ramp = d, 1000000
    else:
        v = 10000000 // d // 7
        a = 3 * d // 10
        k = f32(f32(v) / f32(a)) if a else 0.0
        ramp = trunc(fmul(k, a, a, 0.5))
    cur, progress, done, out = tuple(frm), 0, 0, []
    for e in times:
        t = max(e - delay, 0)
        res = 0
        if kind == 30:
            if t >= d:
                cur, progress, done, res = tuple(frm), 1000, 1, 1
            else:
                s = math.sin(t * 3.14159 / d)
                new = (wrap(frm[0] + int((to[0] - frm[0]) * s)),
                       wrap(frm[1] + int((to[1] - frm[1]) * s)), frm[2], frm[3])
                if new != cur:
                    cur, res = new, 1
        elif t >= d:
            cur, progress, done, res = tuple(to), 1000, 1, 1
        else:
            if easing == 0:
                if t < a:
                    p = trunc(fmul(k, t, t, 0.5))
                elif t > d - a:
                    p = 1000000 - trunc(fmul(k, d - t, d - t, 0.5))
                else:
                    p = (t - a) * v + ramp
                f = tdiv(p * 1024, 1000000)
            elif easing == 1:
                f = tdiv((1000000 - trunc(fmul(k, d - t, d - t, 0.5))) * 1024, 1000000)
            else:
                f = t * 1024 // d
            progress = (f * 1000) >> 10
            g = 1024 - f

            def mix(x, y):
                return (x * g + y * f) >> 10
            left, top = mix(frm[0], to[0]), mix(frm[1], to[1])
            right = mix(frm[0] + frm[2] - 1, to[0] + to[2] - 1)
            bottom = mix(frm[1] + frm[3] - 1, to[1] + to[3] - 1)
            new = (wrap(left), wrap(top), wrap(right - left + 1), wrap(bottom - top + 1))
            if new != cur:
                cur, res = new, 1
        out.append("%d %d %d %d %d %d %d" % ((res,) + tuple(cur) + (progress, done)))
    return ";".join(out)


def isqrt(n):
    return math.isqrt(n)


def follow(frm, to, steps):
    """Follow mode: steps are (time since the last move, new target or None),
    each tick restarting the clock when it moved."""
    cur, done, out = list(frm), 0, []
    for dt, new_to in steps:
        if new_to is not None:
            to = new_to
        res = 0
        if dt >= 10:
            dx, dy = to[0] - cur[0], to[1] - cur[1]
            dist = isqrt(dx * dx + dy * dy)
            if dist == 0:
                cur, done, res = list(to), 1, 1
            else:
                step = max(1, min(dt * dist // 200, dist))

                def part(c):
                    s = tdiv(step * c, dist)
                    if c > 0 and s < 1:
                        return 1
                    if c < 0 and s > -1:
                        return -1
                    return s
                cur[0] = wrap(cur[0] + part(dx))
                cur[1] = wrap(cur[1] + part(dy))
                res = 1
        out.append("%d %d %d %d %d %d" % (res, cur[0], cur[1], cur[2], cur[3], done))
    return ";".join(out)


def transform(a, b, d, times):
    cur, done, out = (0, 0, 0, 0), 0, []
    for t in times:
        if t > d or d == 0:
            done, f = 1, 1000
        else:
            f = t * 1000 // d
        new = tuple(wrap(tdiv(x * (1000 - f) + y * f, 1000)) for x, y in zip(a, b))
        res = int(new != cur)
        cur = new
        out.append("%d %d %d %d %d %d" % ((res,) + cur + (done,)))
    return ";".join(out)
