# Reference for the TrueType font server, on freetype-py: size metrics,
# advances, and the text raster composed glyph by glyph by the server's
# placement rules (lines, wrapping, ellipsis, centring, trimming, mask marks).
# It uses plain FreeType loads, never the cache the server goes through.
#
# Run as a script: reads a JSON list of jobs on standard input and writes one
# line per job of space-separated key=value tokens (numbers, hex bytes, or
# comma-separated numbers).
import ctypes
import json
import sys

import freetype
from freetype import raw

LIGHT = 0x10000
NO_BITMAP = 8
RENDER = 4
MEASURE = LIGHT
LAYOUT = LIGHT | NO_BITMAP
DRAW = LIGHT | RENDER
OUTLINE_SIZE = 128

LF, CR, SPACE, STAR, DOT = 10, 13, 32, 42, 46
ORD, SPC, BRK, MASK = 0, 1, 2, 4


class SizeRequest(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('width', ctypes.c_long), ('height', ctypes.c_long),
                ('hori', ctypes.c_uint), ('vert', ctypes.c_uint)]


def tdiv(a, b):
    # C's truncating division.
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Font:
    def __init__(self, path):
        self.path = path
        self.face = freetype.Face(path)
        self.cache = {}

    def _request(self, kind, value):
        face = freetype.Face(self.path)
        req = SizeRequest(kind, value, value, 0, 0)
        if raw.FT_Request_Size(face._FT_Face, ctypes.byref(req)):
            return None
        m = face._FT_Face.contents.size.contents.metrics
        return m.height, m.ascender, m.descender

    def size_entry(self, s):
        if s < 1:
            return None
        m = self._request(2, min(s, 1023) * 64)  # bounding-box request
        if not m or tdiv(m[0], 64) == 0:
            return None
        return tdiv(m[0], 64), tdiv(m[1], 64), -tdiv(m[2], 64)

    def line_metrics(self, L):
        if L < 1 or L >= 1024 * 64:
            return None
        m = self._request(0, L)  # nominal request
        return tdiv(m[0], 64), tdiv(m[1] * 100 + 6300, 6144), tdiv((63 - m[2]) * 100, 6144)

    def index(self, ch):
        return self.face.get_char_index(ch)

    def load(self, gi, ps, flags, spans=False):
        # spans: the coverage the rasteriser hands a span callback, which
        # never supersamples: the outline's overlap mark is cleared before
        # rendering (FreeType's bitmap renderer supersamples marked glyphs).
        key = (gi, ps, flags, spans)
        if key not in self.cache:
            self.face.set_pixel_sizes(ps, ps)
            if spans:
                self.face.load_glyph(gi, flags & ~RENDER)
                slot = self.face.glyph._FT_GlyphSlot
                slot.contents.outline.flags &= ~0x40
                raw.FT_Render_Glyph(slot, 0)
            else:
                self.face.load_glyph(gi, flags)
            s = self.face.glyph
            b = s.bitmap
            if s.format != freetype.FT_GLYPH_FORMAT_BITMAP or not b.rows * b.pitch:
                self.cache[key] = dict(adv=s.advance.x, left=0, top=0, w=0, h=0, pitch=0, buf=b'')
            else:
                self.cache[key] = dict(adv=s.advance.x, left=s.bitmap_left, top=s.bitmap_top,
                                       w=b.width, h=b.rows, pitch=b.pitch, buf=bytes(b.buffer))
        return self.cache[key]

    def advance(self, ch, ps, flags):
        # None for a missing glyph.
        gi = self.index(ch)
        if gi == 0 or ps < 1:
            return None
        if ps < OUTLINE_SIZE:
            return (self.load(gi, ps, flags | RENDER)['adv'] + 32) >> 6
        return self.load(gi, ps, flags)['adv'] >> 6


def measure(font, size, L, chars, flags):
    if size < 1 and L < 1:
        return 0, 0
    if L > 0:
        m = font.line_metrics(L)
        if not m:
            return 0, 0
        h = max(m[1] + m[2] + 1, size)
    else:
        m = font.size_entry(size)
        if not m:
            return 0, 0
        h = size
    w = 0
    for c in chars:
        if c == STAR and flags & 0x2000:
            w += h * 60 // 100
            continue
        a = font.advance(c, m[0], MEASURE)
        if a is None:
            if c in (LF, CR, SPACE):
                continue
            return 0, 0
        w += a
    return w, h


def chars_that_fit(font, size, chars, width):
    m = font.size_entry(size)
    if not m:
        return 0
    s = 0
    for i, c in enumerate(chars):
        s += font.advance(c, m[0], LAYOUT) or 0
        if s >= width:
            return max(i - 1, 0)
    return len(chars)


def count_lines(font, size, L, width, most, chars):
    if most < 2:
        return 1
    m = font.line_metrics(L) if L > 0 else font.size_entry(size)
    if not m:
        return 1
    recs = []
    for c in chars:
        if c in (LF, CR):
            recs.append((0, BRK))
            continue
        a = font.advance(c, m[0], LAYOUT)
        if a is not None:
            recs.append((a, SPC if c == SPACE else ORD))
    lines, w, n, i = 1, 0, 0, 0
    while i < len(recs):
        a, k = recs[i]
        if k == BRK:
            lines, w, n, i = lines + 1, 0, 0, i + 1
            continue
        if w + a <= width:
            w, n, i = w + a, n + 1, i + 1
            continue
        nxt = i
        for j in range(i, i - min(n, 20), -1):
            if recs[j][1] in (SPC, BRK):
                nxt = j + 1
                break
        while nxt < len(recs) and recs[nxt][1] in (SPC, BRK):
            nxt += 1
        if nxt >= len(recs):
            return lines
        lines += 1
        if lines >= most:
            return most
        w, n, i = recs[nxt][0], 1, nxt + 1
    return lines


def layout(font, chars, p, for_dc=False):
    """The glyph lines of the text, or None; p is updated as the server does."""
    size = p['size']
    L = 0 if for_dc else p.get('lineSize', 0)
    if L > 0:
        m = font.line_metrics(L)
        if not m:
            return None
        H = max(m[1] + m[2] + 1, size)
    else:
        m = font.size_entry(size)
        if not m:
            return None
        H = size
    ps = m[0]
    outlines = for_dc or ps >= OUTLINE_SIZE
    if outlines and not for_dc and p.get('outputOptions', 0) & 1:
        return None
    most = p.get('maxLines', 0) or 100
    recs, marked = [], False
    for c in chars:
        if c == LF:
            if most < 2:
                continue
            marked = True
            recs.append((0, 0, BRK))
        elif c == CR:
            recs.append((0, 0, BRK))
        elif c == STAR and p.get('flags', 0) & 0x2000:
            recs.append((0, H * 60 // 100, MASK))
        else:
            a = font.advance(c, ps, LAYOUT)
            if a is None:
                if c != SPACE:
                    return None
                a = 0
            recs.append((font.index(c), a, SPC if c == SPACE else ORD))
    T = sum(r[1] for r in recs)
    width = p.get('width', 0)
    lines = []

    def cut(line):
        w = sum(g[1] for g in line)
        while line and w > width - ew:
            w -= line.pop()[1]
        return line + ell

    if T > width or marked:
        wrap = p.get('wrapMode', 0)
        if wrap == 1 and p.get('height', 0) // H < 2:
            p['wrapMode'] = wrap = 0
        ell = []
        if not p.get('options', 0) & 0x100:
            a = font.advance(DOT, ps, LAYOUT)
            ell = [(font.index(DOT), a if a is not None else 1, ORD)] * 3
        ew = sum(g[1] for g in ell)
        if wrap == 1:
            allowed = min(most, p.get('height', 0) // H)
            i, n = 0, len(recs)
            while i < n and len(lines) < allowed:
                while i < n and recs[i][2] == SPC:
                    i += 1
                if i >= n:
                    break
                start, end, nxt, w, on = i, n, n, 0, 0
                while i < n:
                    if recs[i][2] == BRK:
                        end, nxt = i, i + 1
                        break
                    if w + recs[i][1] > width and on > 0:
                        end = nxt = i
                        for j in range(i, i - min(on - 1, 20), -1):
                            if recs[j][2] == SPC:
                                end, nxt = j, j + 1
                                break
                        break
                    w += recs[i][1]
                    on += 1
                    i += 1
                lines.append(recs[start:end])
                i = nxt
                if len(lines) == allowed and i < n:
                    lines[-1] = cut(lines[-1])
            if not lines:
                p['width'] = T
                return None
        elif wrap == 0:
            if width < ew:
                p['width'] = T
                return None
            lines = [cut(recs)]
        else:
            lines = [recs]
    else:
        lines = [recs]
    widths = [sum(g[1] for g in line) for line in lines]
    return dict(lines=lines, widths=widths, W=max(widths), T=T, H=H, asc=m[1], ps=ps,
                outlines=outlines)


def isqrt(v):
    r = 0
    while (r + 1) * (r + 1) <= v:
        r += 1
    return r


def disc(d):
    rad = d // 2
    inner, outer = rad * 16, rad * 16 + 16
    out = []
    for y in range(d):
        for x in range(d):
            dx, dy = x * 16 + 8 - d * 8, y * 16 + 8 - d * 8
            dist = isqrt(dx * dx + dy * dy)
            out.append(255 if dist <= inner else (outer - dist) * 255 // 16 if dist < outer else 0)
    return out


class Gray:
    def __init__(self, stride, rows, clipw=None):
        self.stride, self.rows = stride, rows
        self.clipw = stride if clipw is None else clipw
        self.px = bytearray(stride * rows)

    def put(self, x, y, v):
        if 0 <= x < self.clipw and 0 <= y < self.rows:
            self.px[y * self.stride + x] = v


def draw_line(font, lay, line, pen, top, put, nonzero_only=False):
    H, base = lay['H'], top + lay['asc'] + 1
    for gi, adv, kind in line:
        if kind == MASK:
            d = H * 45 // 100
            if 1 <= d <= 1024:
                dd = disc(d)
                x0, y0 = pen + (adv - d) // 2, top + H // 2 - H * 45 // 200
                for y in range(d):
                    for x in range(d):
                        put(x0 + x, y0 + y, dd[y * d + x])
        elif kind != BRK and gi:
            if lay['outlines']:
                g = font.load(gi, lay['ps'], LAYOUT | RENDER, spans=True)
                only = True
            else:
                g = font.load(gi, lay['ps'], DRAW)
                only = False
            for r in range(g['h']):
                for c in range(g['w']):
                    v = g['buf'][r * g['pitch'] + c]
                    if v or not only:
                        put(pen + g['left'] + c, base - g['top'] + r, v)
        pen += adv


def render(font, chars, p):
    """Memory (or texture) output: dict with the coverage and words, or None."""
    lay = layout(font, chars, p)
    if not lay:
        return dict(null=True, p=p)
    H, L, W = lay['H'], len(lay['lines']), lay['W']
    centre = (H * (3 * L - 2) + 2 + lay['asc']) // 4
    flags = p.get('flags', 0)

    def line_x(i, centring):
        if L < 2:
            return 0
        w = lay['widths'][i]
        if centring:
            return max(W // 2 - w // 2, 0)
        if flags & 4:
            return max(W - w, 0)
        return 0

    p['textWidth'], p['textHeight'] = W, L * H
    if p.get('dest'):
        stride, rows = p['textureWidth'], p['height']
        g = Gray(stride, rows)
        g.px = bytearray.fromhex(p['dest'])
        clear = min(p['width'], stride)
        for r in range(rows):
            g.px[r * stride:r * stride + clear] = bytes(clear)
        for i, line in enumerate(lay['lines']):
            draw_line(font, lay, line, line_x(i, flags & 2), i * H, g.put)
        p['width'] = lay['T']
        del p['dest']
        return dict(null=True, p=p, dest=g.px.hex())
    rows = L * H + 2
    if W < 1:
        return dict(null=True, p=p)
    # The lines are drawn without clipping columns; the ink is then moved,
    # as a whole, to lie within the used width W where it fits, else to
    # start at column 0, and the stride covers it.
    drawn = {}

    def put_any(x, y, v):
        if 0 <= y < rows:
            drawn[(x, y)] = v
    for i, line in enumerate(lay['lines']):
        draw_line(font, lay, line, line_x(i, (flags & 2) and not flags & 0x40), i * H, put_any)
    inked = [x for (x, _), v in drawn.items() if v]
    shift = 0
    if inked:
        a, b = min(inked), max(inked)
        if a < 0:
            shift = -a
        if b + shift > W - 1:
            shift -= min(b + shift - (W - 1), a + shift)
    ink_end = max(inked) + shift + 1 if inked else 0
    stride = (max(W, ink_end) + 3) & ~3
    g = Gray(stride, rows)
    for (x, y), v in drawn.items():
        g.put(x + shift, y, v)
    uw, uh = W, L * H
    if flags & 0x4000:
        ink = [(i % stride, i // stride) for i, v in enumerate(g.px) if v]
        if ink:
            c0, c1 = min(x for x, _ in ink), max(x for x, _ in ink)
            r0, r1 = min(y for _, y in ink), max(y for _, y in ink)
            uw, uh = min(c1 + 1, stride) - c0, min(r1 + 2, rows) - r0
            t = Gray(stride, rows)
            for x, y in ink:
                t.put(x - c0, y - r0, g.px[y * stride + x])
            g, centre = t, uh // 2
    if not p.get('outputOptions', 0) & 1:
        p['width'] = lay['T']  # the texture output reports the full width
    return dict(null=False, p=p, stride=stride, rows=rows, usedW=uw, usedH=uh, centre=centre,
                px=g.px.hex())


def outlined(font, chars, p):
    """The RGBA outline texture as a list of 0xAABBGGRR words."""
    lay = layout(font, chars, p)
    if not lay:
        return dict(null=True)
    H, L, W, ow = lay['H'], len(lay['lines']), lay['W'], p['outlineWidth']
    width, height = (W + 2 * ow + 32) & ~31, H * L + 2 * ow + 1
    px = [0] * (width * height)
    text, outc, alpha = p['textColor'], p['outlineColor'], p['outlineAlpha']
    fill = text != outc or alpha != 255
    flags = LAYOUT if lay['ps'] < 64 else NO_BITMAP
    stroker = freetype.Stroker()
    stroker.set(ow * 16, freetype.FT_STROKER_LINECAPS['FT_STROKER_LINECAP_ROUND'],
                freetype.FT_STROKER_LINEJOINS['FT_STROKER_LINEJOIN_ROUND'], 0)
    for i, line in enumerate(lay['lines']):
        x = ow
        if L > 1 and p.get('flags', 0) & 2:
            x = max((W + 2 * ow + 1) // 2 - lay['widths'][i] // 2, 0)
        base = lay['asc'] + ow + i * H
        for gi, adv, kind in line:
            if kind in (ORD, SPC) and gi:
                font.face.set_pixel_sizes(lay['ps'], lay['ps'])
                font.face.load_glyph(gi, flags)
                for stroke in (True, False):
                    if not stroke and not fill:
                        continue
                    glyph = font.face.glyph.get_glyph()
                    if stroke:
                        glyph.stroke(stroker, True)
                    bg = glyph.to_bitmap(freetype.FT_RENDER_MODE_NORMAL, freetype.Vector(0, 0), True)
                    b = bg.bitmap
                    buf = b.buffer if b.rows * b.pitch else []
                    for r in range(b.rows):
                        for c in range(b.width):
                            v = buf[r * b.pitch + c]
                            xx, yy = x + bg.left + c, base - bg.top + r
                            if not v or not (0 <= xx < width and 0 <= yy < height):
                                continue
                            k = yy * width + xx
                            if stroke:
                                a = v * alpha // 255
                                if a > px[k] >> 24:
                                    px[k] = (outc & 0xFFFFFF) | (a << 24)
                            else:
                                kk = (255 - v) * alpha // 255
                                w = 0
                                for s in (0, 8, 16):
                                    ch = ((text >> s) & 255) * v // 255 + ((outc >> s) & 255) * kk // 255
                                    w |= min(ch, 255) << s
                                px[k] = w | (min(v + kk, 255) << 24)
            x += adv
    return dict(null=False, width=width, height=height, usedW=W + 2 * ow + 1,
                centre=(H * (3 * L - 2) + 2 + lay['asc']) // 4 + ow, px=px)


def draw_dc(font, chars, p, x, y, w, h, colour):
    """The 32-bit bitmap after DrawTextToDC, starting all 0."""
    lay = layout(font, chars, dict(p), for_dc=True)
    px = [0] * (w * h)
    if not lay:
        return dict(result=0, px=px)
    r, g, b = colour & 255, (colour >> 8) & 255, (colour >> 16) & 255

    def put(xx, yy, c):
        if 0 <= xx < w and 0 <= yy < h and c:
            px[yy * w + xx] = (r * c // 255) | ((g * c // 255) << 8) | ((b * c // 255) << 16) | (c << 24)

    for i, line in enumerate(lay['lines']):
        top = y + i * lay['H']
        if top < 0 or top + lay['asc'] + 1 >= h:
            continue
        draw_line(font, lay, line, x, top, put)
    return dict(result=1, px=px)


def make_test_font(path):
    """A small TrueType font of rectangles on whole 1/64 em steps: "A" plain,
    "B" with a negative left bearing, "C" reaching above the ascent, "D" below
    the descent, space and "."; every other character is missing."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    def rect(x0, y0, x1, y1):
        pen = TTGlyphPen(None)
        if x1 > x0:
            pen.moveTo((x0, y0))
            pen.lineTo((x0, y1))
            pen.lineTo((x1, y1))
            pen.lineTo((x1, y0))
            pen.closePath()
        return pen.glyph()

    shapes = {'.notdef': (rect(64, 0, 448, 640), 512), 'space': (rect(0, 0, 0, 0), 256),
              'period': (rect(64, 0, 192, 128), 256), 'A': (rect(64, 0, 448, 640), 512),
              'B': (rect(-128, 0, 320, 512), 384), 'C': (rect(64, 0, 320, 1024), 384),
              'D': (rect(64, -512, 320, 256), 384)}
    order = list(shapes)
    fb = FontBuilder(1024, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({32: 'space', 46: 'period', 65: 'A', 66: 'B', 67: 'C', 68: 'D'})
    fb.setupGlyf({n: g for n, (g, _) in shapes.items()})
    glyf = fb.font['glyf']
    fb.setupHorizontalMetrics({n: (a, glyf[n].xMin if hasattr(glyf[n], 'xMin') else 0)
                               for n, (_, a) in shapes.items()})
    fb.setupHorizontalHeader(ascent=768, descent=-256)
    fb.setupNameTable({'familyName': 'Rects', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=768, sTypoDescender=-256, usWinAscent=768, usWinDescent=256)
    fb.setupPost()
    fb.save(path)
    return 0


def run(job):
    kind = job['kind']
    if kind == 'makefont':
        return make_test_font(job['path'])
    font = Font(job['font'])
    chars = job.get('chars', [])
    if kind == 'size':
        return font.size_entry(job['size'])
    if kind == 'line':
        return font.line_metrics(job['lineSize'])
    if kind == 'measure':
        return measure(font, job['size'], job.get('lineSize', 0), chars, job.get('flags', 0))
    if kind == 'fit':
        return chars_that_fit(font, job['size'], chars, job['width'])
    if kind == 'lines':
        return count_lines(font, job['size'], job.get('lineSize', 0), job['width'], job['max'], chars)
    if kind == 'render':
        return render(font, chars, job['p'])
    if kind == 'outline':
        return outlined(font, chars, job['p'])
    if kind == 'dc':
        return draw_dc(font, chars, job['p'], job['x'], job['y'], job['w'], job['h'], job['colour'])
    raise ValueError(kind)


def tokens(value, prefix=''):
    if value is None:
        return [prefix + 'none=1']
    if isinstance(value, (tuple, list)) and prefix == '':
        return ['v%d=%d' % (i, v) for i, v in enumerate(value)]
    if isinstance(value, dict):
        out = []
        for k, v in value.items():
            out += tokens(v, prefix + k + '.') if isinstance(v, dict) else tokens(v, prefix + k)
        return out
    if isinstance(value, list):
        return ['%s=%s' % (prefix, ','.join(str(v) for v in value) or '-')]
    if isinstance(value, bool):
        return ['%s=%d' % (prefix, value)]
    if isinstance(value, int):
        return ['%s=%d' % (prefix, value)]
    return ['%s=%s' % (prefix, value or '-')]


if __name__ == '__main__':
    for j in json.load(sys.stdin):
        r = run(j)
        print('v=%d' % r if isinstance(r, int) else ' '.join(tokens(r)))
