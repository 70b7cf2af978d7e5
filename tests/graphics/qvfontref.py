# The bitmap-font file "ZELVIEWER.FONT" written from its table, and a renderer
# of both glyph codings (2 bits per pixel, run-length), for the bitmap font
# server's tests. Glyphs are small made-up patterns so that every pixel value
# and every run boundary is exercised.
#
# File: string record name, u32, u32, u32 font count, i32 uncompressed size,
# i32 compressed size, zlib stream of records: u32 record length, u32 height,
# u32 mode (1 run-length, else 2 bits per pixel), u32 stride, u32 rows,
# 65535 u32 glyph entries (advance | offset << 8), stride x rows bytes.
import struct
import zlib

GLYPHS = 65535
LF, CR = 10, 13


def string_record(text):
    data = text.encode('latin-1')
    return struct.pack('<I', len(data)) + data


def glyph_pixels(ch, height, adv):
    """Coverage 0..255 for each pixel (rows of adv) of a made-up glyph."""
    return [[((ch * 7 + r * 3 + c * 5) % 4) * 85 if (r + c + ch) % 3 else 0 for c in range(adv)]
            for r in range(height)]


def rle_levels(ch, height, adv):
    """Run-length glyphs hold levels 0..8 (coverage (level*255)>>3)."""
    return [[(ch + r * 2 + c) % 9 if (r * adv + c) % 5 != 4 else 0 for c in range(adv)]
            for r in range(height)]


def advance(ch, height):
    if ch == 32:
        return max(2, height // 3)
    if ch == ord('.'):
        return max(2, height // 4)
    return 3 + (ch * 11 + height) % max(4, height // 2)


def font_record(height, mode, chars):
    table = [0] * GLYPHS
    if mode == 1:
        data = bytearray()
        for ch in chars:
            adv = advance(ch, height)
            table[ch] = adv | (len(data) << 8)
            flat = [v for row in rle_levels(ch, height, adv) for v in row]
            i = 0
            while i < len(flat):
                n = 1
                while i + n < len(flat) and flat[i + n] == flat[i] and n < 16:
                    n += 1
                data.append(((n - 1) << 4) | flat[i])
                i += n
        stride, rows, bitmap = len(data), 1, bytes(data)
    else:
        offsets, stride = {}, 0
        for ch in chars:
            adv = advance(ch, height)
            offsets[ch] = stride
            table[ch] = adv | (stride << 8)
            stride += (adv + 3) // 4
        rows = height
        bm = bytearray(stride * rows)
        for ch in chars:
            adv = advance(ch, height)
            px = glyph_pixels(ch, height, adv)
            for r in range(height):
                for c in range(adv):
                    bm[r * stride + offsets[ch] + c // 4] |= (px[r][c] // 85) << (2 * (c % 4))
        bitmap = bytes(bm)
    body = struct.pack('<IIII', height, mode, stride, rows) + struct.pack('<%dI' % GLYPHS, *table)
    body += bitmap
    return struct.pack('<I', len(body)) + body


def font_file(fonts, name='Arial', chars=None, packed_size=None, plain_size=None, count=None,
              records=None):
    """fonts: list of (height, mode). The size fields and the count can be forced."""
    chars = chars or list(range(32, 127))
    plain = records if records is not None else b''.join(font_record(h, m, chars) for h, m in fonts)
    packed = zlib.compress(plain)
    head = string_record(name) + struct.pack('<III', 0, 0, len(fonts) if count is None else count)
    head += struct.pack('<ii', len(plain) if plain_size is None else plain_size,
                        len(packed) if packed_size is None else packed_size)
    return head + packed


# --- rendering ------------------------------------------------------------------

class Font:
    def __init__(self, height, mode, chars=None):
        self.height, self.mode = height, mode
        self.chars = set(chars or range(32, 127))

    def adv(self, ch):
        return advance(ch, self.height) if ch in self.chars else 0

    def measure(self, text):
        lines = [[]]
        for ch in text:
            if ch == LF:
                lines.append([])
            else:
                lines[-1].append(ch)
        return max(sum(self.adv(c) for c in line) for line in lines), len(lines) * self.height

    def find_break(self, text, width, look_back, stop):
        s = 0
        for i, ch in enumerate(text):
            if stop and ch in (LF, CR):
                return i
            s += self.adv(ch)
            if s > width:
                for j in range(i - 1, max(i - look_back, 1) - 1, -1):
                    if text[j] in (32, ord(','), ord('-'), ord('/')):
                        return j
                return i
        return len(text)

    def lay_out(self, text, width, wrap, max_lines):
        w, _ = self.measure(text)
        if w <= width:
            return list(text)
        ew, _ = self.measure([46, 46, 46])
        max_lines = max_lines or 100
        buf = list(text)

        def cut(frm):
            at = self.find_break(buf[frm:], width - ew, 0, False)
            del buf[frm + at:]
            buf.extend([46, 46, 46])

        if wrap == 1 and max_lines >= 2:
            pos, lines = 0, 1
            while pos < len(buf):
                at = self.find_break(buf[pos:], width, 8, True)
                if at >= len(buf) - pos:
                    break
                b = pos + at
                if buf[b] in (32, CR, LF):
                    buf[b] = LF
                    e = b + 1
                    while e < len(buf) and buf[e] in (32, CR, LF):
                        e += 1
                    del buf[b + 1:e]
                else:
                    if at == 0:
                        b += 1
                    if b >= len(buf):
                        break
                    buf.insert(b, LF)
                pos = b + 1
                lines += 1
                if lines >= max_lines:
                    if self.measure(buf[pos:])[0] > width:
                        cut(pos)
                    break
            return buf
        cut(0)
        return buf

    def glyph(self, ch):
        a = self.adv(ch)
        if self.mode == 1:
            return [[(v * 255) >> 3 & 255 for v in row] for row in rle_levels(ch, self.height, a)]
        return glyph_pixels(ch, self.height, a)

    def render(self, text, width, wrap=0, max_lines=0, flags=0):
        text = self.lay_out(text, width, wrap, max_lines)
        w, h = self.measure(text)
        if w < 1 or h < 1:
            return None
        stride, rows = (w + 2 + 3) & ~3, h + 1
        px = bytearray(stride * rows)
        lines, cur = [], []
        for ch in text:
            if ch in (LF, CR):
                lines.append(cur)
                cur = []
            else:
                cur.append(ch)
        lines.append(cur)
        several = len(lines) > 1
        for i, line in enumerate(lines):
            lw = sum(self.adv(c) for c in line)
            # Centred in the used width w, the part that is shown.
            x = w // 2 - lw // 2 if several and not flags & 1 else 0
            y = i * self.height
            for ch in line:
                a = self.adv(ch)
                if not a:
                    continue
                g = self.glyph(ch)
                for r in range(self.height):
                    for c in range(a):
                        if 0 <= x + c < stride and 0 <= y + r < rows:
                            px[(y + r) * stride + x + c] = g[r][c]
                x += a
        return dict(stride=stride, rows=rows, w=w, h=h, px=px.hex(), text=text)
