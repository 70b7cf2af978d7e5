// The TQF format written out in Python: a decoder and a randomised encoder,
// shared by the tests that need TQF data made without the code under test.
#pragma once

// The Python side: a decoder and a randomised encoder written from the code
// table. The encoder picks among every code form that can express a run or
// a literal, so decoding its output exercises all sixteen codes.
inline const char* kPyTQF = R"PY(
import random, struct, sys

RUNS = {0: (1, 1), 1: (1, 2), 2: (1, 3), 3: (2, 1), 4: (2, 3)}

def decode(block):
    w, h, ver, n = struct.unpack_from('<HHHH', block, 0)
    pal = list(struct.unpack_from('<%dI' % n, block, 8))
    data = block[8 + 4 * n:]
    nib = []
    for b in data:
        nib += [b >> 4, b & 15]
    pos = 0
    def rd(k):
        nonlocal pos
        if pos + k > len(nib):
            raise ValueError('short')
        v = 0
        for i in range(k):
            v = v * 16 + nib[pos + i]
        pos += k
        return v
    out = [None] * (w * h)
    i = 0
    base = 0
    def put(v):
        nonlocal i
        if i >= w * h:
            raise ValueError('past end')
        out[i] = v
        i += 1
    while True:
        c = rd(1)
        if c in RUNS:
            cnt = rd(RUNS[c][0]); idx = rd(RUNS[c][1])
            if idx >= n: raise ValueError('index')
            for _ in range(cnt): put(pal[idx])
        elif c in (5, 6, 7, 8):
            d = 1 if c in (5, 6) else 2
            for _ in range(2 if c in (6, 8) else 1):
                e = (rd(d) + base) % 65536
                if e >= n: raise ValueError('index')
                put(pal[e])
        elif c in (9, 10, 11):
            cnt = rd(2 if c == 11 else 1)
            d = 1 if c == 9 else 2
            for _ in range(cnt):
                e = (rd(d) + base) % 65536
                if e >= n: raise ValueError('index')
                put(pal[e])
        elif c == 12: base = 0
        elif c == 13: base = rd(2)
        elif c == 14: base = rd(3)
        else:
            return w, h, out

def encode(w, h, pal, idxs, rnd):
    nib = []
    def put(v, k):
        for i in range(k - 1, -1, -1):
            nib.append((v >> (4 * i)) & 15)
    base = 0
    def setbase(b):
        nonlocal base
        if b == 0: put(12, 1)
        elif b < 256 and rnd.random() < 0.5: put(13, 1); put(b, 2)
        else: put(14, 1); put(b, 3)
        base = b
    i = 0
    while i < len(idxs):
        v = idxs[i]
        j = i
        while j < len(idxs) and idxs[j] == v and j - i < 255: j += 1
        cnt = j - i
        if cnt >= 2 and rnd.random() < 0.8:
            forms = [c for c in RUNS if cnt < 16 ** RUNS[c][0] and v < 16 ** RUNS[c][1]]
            c = rnd.choice(forms)
            put(c, 1); put(cnt, RUNS[c][0]); put(v, RUNS[c][1])
            if rnd.random() < 0.1:  # an empty run paints nothing
                put(0, 1); put(0, 1); put(v & 15 if v < 16 else 0, 1)
            i = j
            continue
        # literals: a group of up to 20 pixels sharing one base
        grp = idxs[i:i + rnd.randint(1, 20)]
        lo = min(grp)
        if max(grp) - lo > 255:
            grp = [grp[0]]; lo = grp[0]
        if not (base <= lo and max(grp) - base <= 255):
            setbase(min(lo, 4095))
        off = [g - base for g in grp]
        small = max(off) < 16
        n = len(off)
        if n == 1:
            c = 5 if small and rnd.random() < 0.7 else 7
            put(c, 1); put(off[0], 1 if c == 5 else 2)
        elif n == 2 and rnd.random() < 0.5:
            c = 6 if small and rnd.random() < 0.7 else 8
            put(c, 1)
            for o in off: put(o, 1 if c == 6 else 2)
        else:
            choices = [11]
            if n < 16: choices += [10] + ([9] if small else [])
            c = rnd.choice(choices)
            put(c, 1); put(n, 2 if c == 11 else 1)
            for o in off: put(o, 1 if c == 9 else 2)
        i += n
    put(15, 1)
    if len(nib) % 2: nib.append(0)
    out = struct.pack('<HHHH', w, h, 1, len(pal)) + struct.pack('<%dI' % len(pal), *pal)
    return out + bytes(nib[k] * 16 + nib[k + 1] for k in range(0, len(nib), 2))
)PY";
