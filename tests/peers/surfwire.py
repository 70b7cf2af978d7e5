#!/usr/bin/python3
"""Surface messages as the controller writes them, and the client's surface
reports decoded, written from the wire tables alone (never from client code).

A message is an 8-byte little-endian header (u16 handle, u16 id, u32 payload
length) and its payload. Repeated messages carry handle + 1 records; a handle
with bit 15 set carries none.

Surface record (20113 inserts at the head of the parent's children, 20114
appends), each preceded in the message by a u32 parent id:
  u32 id, u32 header, [u32 child count when header bits 8-17 are 1023],
  rect 0 and rect 1 (4 x i16, or 4 x u32 with header bit 28),
  [3 x u32 rotations with bit 19], [4 x i16 view rect with bit 18],
  u32 style, class payload, then the child records.
Header bits: 0-7 type code, 8-17 child count, 18 view, 19 rotations,
20-27 alpha, 28 wide rectangles, 28-31 handed to the class's payload reader.

Use as a module (tests import it), or run it: each argument is a Python
expression over this module's names whose bytes are printed in hex, one line
each; with --serve it answers expressions read line by line (the scene
runner keeps one such process for a whole test program).
"""

import struct
import sys

# Message ids.
INSERT_TREE = 20113
APPEND_TREE = 20114
REMOVE_CHILD = 20115
DELETE_CHILDREN = 20116
PAYLOAD = 20117
RECT0 = 20118
RECT1 = 20119
COMMAND = 20120
INVALIDATE = 20124
IMAGE_DATA = 20125
PROPERTY = 20136
SCROLL_PAGE = 20148
ACK_ACTION = 20154
VIEW_RECT = 20168
CUSTOM = 20185
IMAGE_RECT = 21215
SORT_CHILDREN = 21226
IMAGE_ADD = 20110
CURSOR_MOVE = 20145
CURSOR_HOME = 20146
CURSOR_LOOK = 20147
SLIDE = 20149
ANIMATE = 20121
ANIMATE_ASYNC = 20122
ROTATE = 20152
JOG = 20153
ZOOM_LIMITS = 20172
ANIMATE_VIEW = 20184
KEY_STATE = 21203
# Reports.
BUTTON_REPORT = 20201
ACTION_REPORT = 20207
IMAGE_ACK = 20203
POINTER_REPORT = 20204
ZOOM_REPORT = 20223
SCROLL_REPORT = 20202
JOG_STOP_REPORT = 20214
LIST_SIZE_REPORT = 20235
STROKE_REPORT = 20216

# Script operations.
OP_MOVE = 1
OP_FADE = 2
OP_COMMAND = 4
OP_ZOOM_TO = 8
OP_CURSOR = 32
OP_ROTATE = 34
OP_CURSOR_FADE = 35
OP_IMAGE_RECT = 36
OP_TRANSFORM = 37
OP_ZOOM_POINT = 4096
OP_BOUNCE = 8192
OP_PROPERTY = 32768
STEP_IMMEDIATE = 0x2
STEP_DELAY = 0x1000


def message(msg_id, payload=b"", handle=0):
    """One frame: header and payload."""
    return struct.pack("<HHI", handle & 0xFFFF, msg_id, len(payload)) + bytes(payload)


def repeated(msg_id, records):
    """A repeated message of the given record payloads (at least one)."""
    return message(msg_id, b"".join(records), handle=len(records) - 1)


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def i16(*values):
    return b"".join(struct.pack("<H", v & 0xFFFF) for v in values)


def colour3(rgb):
    """Three bytes red, green, blue from 0x00BBGGRR."""
    return bytes([rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF])


class Record:
    """One surface record with its children."""

    def __init__(self, sid, code=0, rect0=(0, 0, 0, 0), rect1=None, style=0, alpha=255,
                 payload=b"", children=(), view=None, rotations=None, wide=False,
                 count_word=None, high_bits=0):
        self.sid = sid
        self.code = code
        self.rect0 = rect0
        self.rect1 = rect1 if rect1 is not None else rect0
        self.style = style
        self.alpha = alpha
        self.payload = payload
        self.children = list(children)
        self.view = view
        self.rotations = rotations
        self.wide = wide
        # None: the count goes into the header when it fits (0..1022).
        self.count_word = count_word
        self.high_bits = high_bits  # bits 29-31 for the class reader

    def header(self):
        n = len(self.children)
        field = 1023 if (self.count_word or n > 1022) else n
        h = (self.code & 0xFF) | (field << 8) | ((self.alpha & 0xFF) << 20)
        if self.view is not None:
            h |= 1 << 18
        if self.rotations is not None:
            h |= 1 << 19
        if self.wide:
            h |= 1 << 28
        h |= (self.high_bits & 0x7) << 29
        return h

    def head_bytes(self):
        """The record without its children."""
        h = self.header()
        out = u32(self.sid, h)
        if (h >> 8) & 0x3FF == 1023:
            out += u32(len(self.children))
        rect = u32 if self.wide else i16
        out += rect(*self.rect0) + rect(*self.rect1)
        if self.rotations is not None:
            out += u32(*self.rotations)
        if self.view is not None:
            out += i16(*self.view)
        out += u32(self.style) + bytes(self.payload)
        return out

    def to_bytes(self):
        return self.head_bytes() + b"".join(c.to_bytes() for c in self.children)


def tree(msg_id, subtrees, handle=None):
    """20113 or 20114 from (parent id, Record) pairs."""
    payload = b"".join(u32(parent) + rec.to_bytes() for parent, rec in subtrees)
    return message(msg_id, payload, handle=len(subtrees) - 1 if handle is None else handle)


def chain(depth, first_id=1, code=0, rect=(0, 0, 10, 10), leaf=None):
    """A record nested `depth` levels deep (each record one child), with
    `leaf` (a Record) as the deepest one's child when given."""
    rec = leaf
    for level in reversed(range(depth)):
        rec = Record(first_id + level, code, rect, children=[rec] if rec else [])
    return rec


# --- Class payloads -------------------------------------------------------

def rect_payload(kind, c0=0, c1=None, radius=0, border=0, shape=-1, ring=0, alpha0=255,
                 alpha1=255):
    """Rectangle payload (kinds 1, 41, 47, 58, 69; kind 0 reads nothing)."""
    if kind == 0:
        return b""
    c1 = c0 if c1 is None else c1
    out = colour3(c0) + colour3(c1) + bytes([radius & 0xFF])
    if kind == 41:
        out += u32(border)
    elif kind == 47:
        out += u32(shape)
    elif kind == 58:
        out += u32(border, shape, ring)
    elif kind == 69:
        out += u32(border, shape, alpha0, alpha1)
    return out


def button_payload(images0=(0, 0, 0), images1=None, extra=b""):
    """Button payload (codes 4, 26, 27, 48, 53): image ids of orientation 0
    (three, or four with style 0x20000000), then of orientation 1 (unless
    header bit 29 or 30 is set), then the type's extra bytes:
    26 u32 cross-fade id + u8 level; 27 u32 additive bits + u32; 48 u32 volume
    channel + u32; 53 four i16 hit margins (left, right, top, bottom)."""
    images1 = images0 if images1 is None else images1
    return u32(*images0) + u32(*images1) + bytes(extra)


def round_layer(a=0, b=None, r=0, p=0, q=0, e=0, flags=0):
    """One 20-byte layer of a round button's state record."""
    b = a if b is None else b
    return u32(a, b) + i16(r, p, q, e) + u32(flags)


def round_payload(idle, pressed, toggled, margins=(0, 0, 0, 0)):
    """Round button (code 59): three state records (idle, pressed, toggled)
    of three layers each (lists of round_layer bytes, missing layers
    transparent), then four i16 hit margins."""
    out = b""
    for state in (idle, pressed, toggled):
        layers = list(state) + [round_layer()] * (3 - len(state))
        out += b"".join(layers)
    return out + i16(*margins)


def buttonext_payload(border, fill, pressed, rect0, rect1=None, outline=0, outline_width=0,
                      outline_alpha=0):
    """Button with a picture (code 71): u16 border, u32 fill colour, u32
    pressed colour, picture rectangles of both orientations (4 x i16 each),
    u32 outline colour, width and alpha."""
    rect1 = rect0 if rect1 is None else rect1
    return (struct.pack("<H", border) + u32(fill, pressed) + i16(*rect0) + i16(*rect1) +
            u32(outline, outline_width, outline_alpha))


def image_data(sid, kind, data, length=None):
    """20125 for one surface: u32 id, u32 word (picture kind in the low 16
    bits: 2 JPEG, 5 PNG), u32 length, the bytes (length may claim more)."""
    n = len(data) if length is None else length
    return repeated(IMAGE_DATA, [u32(sid, kind, n) + bytes(data)])


def jpeg(width, height, rgb, quality=95):
    """A JPEG of one colour, made by Pillow."""
    import io
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGB", (width, height), tuple(rgb)).save(out, "JPEG", quality=quality)
    return out.getvalue()


def jpeg_sized(data, width, height):
    """The JPEG with the sizes of its frame header replaced."""
    at = data.index(b"\xff\xc0")
    return data[:at + 5] + struct.pack(">HH", height, width) + data[at + 9:]


def toolbar_payload(code, states, alphas=None, additive=0):
    """Tool-bar button (codes 8, 23, 31): per state (idle, toggled,
    pressed) four colours 0x00BBGGRR as r, g, b bytes, with code 23 then
    u8 fill alpha and u8 edge alpha; code 31 ends with u32 additive bits and
    a u32."""
    out = b""
    for i, colours in enumerate(states):
        out += b"".join(colour3(c) for c in colours)
        if code == 23:
            out += bytes(alphas[i] if alphas else (255, 255))
    if code == 31:
        out += u32(additive, 0)
    return out


def png_left_clear(width, height, rgba):
    """A PNG of one colour whose left half is fully transparent."""
    import io
    from PIL import Image
    im = Image.new("RGBA", (width, height), tuple(rgba))
    for x in range(width // 2):
        for y in range(height):
            im.putpixel((x, y), (0, 0, 0, 0))
    out = io.BytesIO()
    im.save(out, "PNG")
    return out.getvalue()


def png_gradient(width, height):
    """A PNG whose column x is (4x, 0, 255 - 4x), opaque, made by Pillow."""
    import io
    from PIL import Image
    im = Image.new("RGBA", (width, height))
    for x in range(width):
        for y in range(height):
            im.putpixel((x, y), (4 * x, 0, 255 - 4 * x, 255))
    out = io.BytesIO()
    im.save(out, "PNG")
    return out.getvalue()


def image_add(gid, data, fmt=0, stretch=None, flags=0):
    """20110: one graphic-store image (format 0 PNG, 1 GIF); flag bit 0 adds
    the two stretch (border) values, bit 2 asks for hit spans."""
    if stretch is not None:
        flags |= 1
    out = u32(gid, flags)
    if stretch is not None:
        out += u32(*stretch)
    return message(IMAGE_ADD, out + u32(fmt, len(data)) + bytes(data))


def png(width, height, rgba):
    """A PNG of one colour (r, g, b, a), made by Pillow."""
    import io
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGBA", (width, height), tuple(rgba)).save(out, "PNG")
    return out.getvalue()


def png_halves(width, height, top, bottom):
    """A PNG whose upper half rows are colour top and lower half rows colour
    bottom (r, g, b, a each), made by Pillow."""
    import io
    from PIL import Image
    im = Image.new("RGBA", (width, height), tuple(bottom))
    im.paste(tuple(top), (0, 0, width, height // 2))
    out = io.BytesIO()
    im.save(out, "PNG")
    return out.getvalue()


def png_plain(width, height, rgba):
    """A PNG of one colour (r, g, b, a), written with zlib alone (no Pillow)."""
    import zlib

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def qvstring(text):
    """A string field: u32 length, the bytes, zero padding to 4."""
    b = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    return u32(len(b)) + b + bytes((4 - len(b) % 4) % 4)


def edit_payload(mode, text, colour=0xFFFFFF, line_height=20, align=0x11, layout=3,
                 max_lines=0, minimum=0, maximum=0):
    """Edit text payload (kind 63): edit mode, string, colour, line height
    (i32), alignment, layout mode, max lines; modes 1 and 3 add the range."""
    out = u32(mode & 0xFFFFFFFF) + qvstring(text) + colour3(colour)
    out += u32(line_height & 0xFFFFFFFF) + bytes([align & 0xFF, layout & 0xFF, max_lines & 0xFF])
    if mode in (1, 3):
        out += u32(minimum & 0xFFFFFFFF, maximum & 0xFFFFFFFF)
    return out


def edit_focus(sid, sub_code):
    """20185 sub-code 25 (focus in) or 26 (focus out) to an edit text."""
    return message(CUSTOM, u32(sid, sub_code))


def key_state(target, values, label):
    """21203: the text surface's id, nine u32 values, the label."""
    return message(KEY_STATE, u32(target, *[v & 0xFFFFFFFF for v in values]) + qvstring(label))


def string_field(p, offset):
    """A string field's text (8-bit, or UTF-16 with bit 31 of the length)."""
    word = struct.unpack_from("<I", p, offset)[0]
    n = word & 0x7FFFFFFF
    data = p[offset + 4:offset + 4 + n]
    return data.decode("utf-16-le" if word >> 31 else "latin-1")

def livebg_payload(pairs, data=b"", corner=None, count=None):
    """Live-background payload: for type 65 the corner radius and a spare
    word first, then the (name, value) pairs and the model data."""
    out = b"" if corner is None else u32(corner, 0)
    out += u32(len(pairs) if count is None else count)
    out += b"".join(qvstring(n) + qvstring(v) for n, v in pairs)
    return out + bytes(data)


def bar_desc(thickness=0, outer=0, start=0, end=0, image=0, cap1=0, cap2=0, step=0):
    """A scroll bar descriptor: four u32, the first with thickness (bits 24-31),
    outer margin (16-23), start margin (8-15) and end margin (0-7); the image
    id; the caps (bits 8-15 and 0-7); the report step (bits 0-15)."""
    return u32(((thickness & 0xFF) << 24) | ((outer & 0xFF) << 16) | ((start & 0xFF) << 8) |
               (end & 0xFF), image, ((cap1 & 0xFF) << 8) | (cap2 & 0xFF), step & 0xFFFF)


def carousel_block(flat=0, ramp=0, shift=0, far_alpha=0, tilt=0, far_scale=1000, fade1=0,
                   fade2=0, colour=(0, 0, 0, 0)):
    """One orientation's block of a type-30 scroll container."""
    return (struct.pack("<HHHBBHHH", flat, ramp, shift, far_alpha, tilt, far_scale, fade1, fade2) +
            bytes(colour))


def scroll_payload(code, content0, content1=None, vbar=None, hbar=None, positions=None,
                   clip=(0, 0), blocks=(None, None), drag_mode=0, linked=(0, 0, 0, 0), dim=0,
                   radius=0, press_delay=100, late_drag=0):
    """Scroll container payload (codes 5, 30, 37, 54): content sizes (w, h)
    of both orientations, the vertical and horizontal bar descriptors, the
    positions x0, y0, x1, y1 (the record needs high_bits=1, header bit 29),
    then the fields of the type: 37 two i16 clip extensions; 30 two
    orientation blocks, u8 drag mode, four linked ids, u8 dim level; 54
    corner radius, press delay and late-drag window."""
    content1 = content0 if content1 is None else content1
    out = u32(*content0) + u32(*content1)
    out += vbar if vbar is not None else bar_desc()
    out += hbar if hbar is not None else bar_desc()
    if positions is not None:
        out += u32(*positions)
    if code == 37:
        out += i16(*clip)
    if code == 30:
        out += b"".join(b if b is not None else carousel_block() for b in blocks)
        out += bytes([drag_mode]) + u32(*linked) + bytes([dim])
    if code == 54:
        out += u32(radius, press_delay, late_drag)
    return out


def desktop_payload(content0, content1=None, vbar=None, hbar=None, radius=0, thumb_radius=4,
                    thumb=0xFFFFFFFF, track=0xFF0000FF, positions=None):
    """Desktop scroll container (code 61): contents, bars, clip radius, thumb
    radius, thumb colour, track colour, then positions with header bit 29."""
    content1 = content0 if content1 is None else content1
    out = u32(*content0) + u32(*content1)
    out += vbar if vbar is not None else bar_desc()
    out += hbar if hbar is not None else bar_desc()
    out += u32(radius, thumb_radius, thumb, track)
    if positions is not None:
        out += u32(*positions)
    return out


def scrollbar_payload(image, cap, targets):
    """Scroll bar (code 14): image id, reserved, u8 cap length, reserved u8,
    u8 target count, the target ids."""
    return u32(image, 0) + bytes([cap, 0, len(targets)]) + u32(*targets)


def spinner_payload(row_height, selected):
    """Scroll spinner (code 46): row height, selected index, reserved."""
    return u32(row_height, selected, 0)


def drag_handle_payload(axis, rest=0, active=0xFFFFFFFF, spare=0):
    """Drag handle (code 62): i32 axis (1 horizontal, 2 vertical), a u32 not
    used, rest and active colours (0xAABBGGRR)."""
    return u32(axis, spare, rest, active)


def drawpad_payload(colour, pen):
    """Drawing pad (code 17): line colour (3 bytes r, g, b), pen margin byte."""
    return colour3(colour) + bytes([pen & 0xFF])


def wait_rings_payload(colour, rings=3, period=1500, lifetime=1000, diameter=0, line_width=1):
    """Expanding rings (code 45): colour (3 bytes), ring count, period and
    lifetime in ms, diameter and line width in pixels (i32 each)."""
    return colour3(colour) + u32(rings, period, lifetime, diameter, line_width)


def wait_dots_payload(colour1, colour2, rise=1000, pause=1000, dots=5, size=32, delay=200):
    """Jumping dots (code 52): two colours (3 bytes each), rise time, pause,
    dot count, dot size in pixels, delay between dots in ms (i32 each)."""
    return colour3(colour1) + colour3(colour2) + u32(rise, pause, dots, size, delay)


def property_(sid, code, a=0, b=0, ms=0):
    """One 20136 record."""
    return u32(sid, code, a, b, ms)


def slide(sid, direction, row_height=0, cursor=(0, 0, 0, 0)):
    """One 20149 record: direction, row height, cursor rectangle (4 x i16)."""
    return u32(sid, direction, row_height) + i16(*cursor)
def text_payload(kind, text, colour=0, size=20, align=0, layout=0, max_lines=0,
                 outline_mode=0, outline_width=0, outline_colour=0, glyph=0):
    """Text surface payload (kinds 6, 24, 51, 55): string, colour, line
    height (u8; i32 for 51), alignment, layout mode, max lines; kinds 24, 51
    and 55 add outline mode, a spare byte, outline width and colour; 55 the
    glyph size."""
    out = qvstring(text) + colour3(colour)
    out += u32(size) if kind == 51 else bytes([size & 0xFF])
    out += bytes([align & 0xFF, layout & 0xFF, max_lines & 0xFF])
    if kind in (24, 51, 55):
        out += bytes([outline_mode & 0xFF, 0, outline_width & 0xFF]) + colour3(outline_colour)
    if kind == 55:
        out += u32(glyph)
    return out


def text_caret(sid, caret):
    """20185 sub-code 1 to a text surface: the caret index (-1 = end)."""
    return message(CUSTOM, u32(sid, 1, caret))


def media_payload(name, volume=50, expected=0):
    """Media playback payload (kind 50): u32 not used, the media name, the
    volume in percent, the expected size of a downloaded file."""
    return u32(0) + qvstring(name) + u32(volume, expected)


def media_command(sid, command):
    """20185 sub-code 14 to a media surface: 3 play, 5 pause, 2 stop."""
    return message(CUSTOM, u32(sid, 14, command))


def media_piece(sid, data, total, length=None):
    """20185 sub-code 17: u32 length n, u32 total, n bytes (padded to 4)."""
    n = len(data) if length is None else length
    return message(CUSTOM, u32(sid, 17, n, total) + bytes(data) + bytes((4 - len(data) % 4) % 4))


# --- Audio surfaces ------------------------------------------------------------

def sockaddr_block(host, port):
    """A 16-byte IPv4 socket address: length byte 16, family 2, port and
    address in network order, eight zero bytes."""
    return bytes([16, 2]) + struct.pack(">H", port) + bytes(int(p) for p in host.split(".")) + bytes(8)


def audiofx_payload(colour=0xFFFFFF, points=200, first=0, second=8000, last=0):
    """Waveform (code 21): colour (3 bytes), u32, u32, point count, u32."""
    return colour3(colour) + u32(first, second, points, last)


def audiofft_payload(source, delay=12, rows=4, value=0, view0=(0, 0, 0), view1=(0, 0, 0),
                     colour1=0x326432, colour2=0x326432, background=128, led=128):
    """Spectrum (code 66): 16-byte source address, delay rows, rows averaged,
    u32, three i16 view values for orientation 0 then 1, two colours (3 bytes
    each), background alpha, LED parameter."""
    return (source + u32(delay, rows, value) + i16(*view0) + i16(*view1) + colour3(colour1) +
            colour3(colour2) + u32(background, led))


def spectrum_view(sid, orientation, a, b, c, ms):
    """20185 sub-code 1 to a spectrum surface: the three view values of an
    orientation animated to a, b, c over ms."""
    return message(CUSTOM, u32(sid, 1, orientation, a, b, c, ms))

# --- Other surface messages ------------------------------------------------

def command(sid, code, value=0, argument=0):
    return u32(sid, code, value, argument)


def set_rect(sid, rect):
    return u32(sid, *rect)


def view_rect(sid, rect):
    return u32(sid) + i16(*rect)


def remove_child(parent, child):
    return u32(parent, child)


def timing(ms=None, bits=0, ease_out=False):
    """Script timing word: an exact duration (bit 31) or the coded one
    (bits 16 and 18: 250, 100, 450 or 900 ms; bit 15 ease-out)."""
    if ms is not None:
        return 0x80000000 | (ms & 0xFFFF)
    return bits | (0x8000 if ease_out else 0)


def step(op, sid, rect=(0, 0, 0, 0), a=0, b=0, flags=0, delay=None, reserved=0):
    """One script step: 40 bytes, 42 with a delay (flag 0x1000)."""
    if delay is not None:
        flags |= STEP_DELAY
    out = u32(op, flags, reserved, sid, *rect) + u32(a, b)
    if flags & STEP_DELAY:
        out += struct.pack("<H", (delay or 0) & 0xFFFF)
    return out


def script(sid, timing_word, steps, msg_id=ANIMATE_ASYNC, count=None):
    """20122 (or 20121) addressed to surface sid; count overrides the step
    count (a payload shorter than announced)."""
    n = len(steps) if count is None else count
    return message(msg_id, u32(sid, timing_word, n) + b"".join(steps))


def jog(sid, cmd, lower=0, upper=0, rate=0, threshold=0):
    return u32(sid, cmd, lower, upper, rate, threshold)


def zoom_limits(sid, sx_min=1000, sx_max=1000, sy_min=1000, sy_max=1000, px_min=0, px_max=0,
                py_min=0, py_max=0):
    return u32(sid, sx_min, sx_max, sy_min, sy_max, px_min, px_max, py_min, py_max)


def rotate(sid, index, angle, ms, flags=0):
    return u32(sid, index, angle, ms, flags)


def animate_view(sid, rect, ms):
    return u32(sid) + i16(*rect) + u32(ms)


# --- Floor plans (plan view, type codes 32 and 60) ------------------------------

PLAN_POLYGON = 0
PLAN_WALL = 2
PLAN_POINT = 3


def plan_common(group=0, variant=0, flags=0, outline=0xFFFFFF, fill=0xFFFFFF, extra=65536,
                style=0, outline_alpha=255, fill_alpha=255, outline_highlight=0,
                fill_highlight=0, elevation=255, second=255):
    """The 40-byte common part of an entity record (format 1596, mode 0)."""
    return (struct.pack("<iIIIIiiII", group, variant, flags, outline, fill, extra, style,
                        outline_alpha, fill_alpha) +
            bytes([outline_highlight, fill_highlight, elevation, second]))


def plan_entity(kind, record):
    """An entity in a layout message: type word, length, record, padding to 4."""
    out = u32(kind, len(record)) + record
    return out + b"\0" * (-len(out) % 4)


def plan_polygon(points, **common):
    """A polygon entity: the common part, the point count and (x, y) words."""
    rec = plan_common(**common) + u32(len(points))
    rec += b"".join(struct.pack("<ii", x, y) for x, y in points)
    return plan_entity(PLAN_POLYGON, rec)


PLAN_ARC = 4
PLAN_IMAGE = 6
PLAN_STAIRS = 8


def plan_wall(start, segments, **common):
    """A wall: the common part, the start point and (coordinate, axis)
    segments (axis 0 runs along x, 1 along y)."""
    rec = plan_common(**common) + struct.pack("<ii", *start) + u32(len(segments))
    rec += b"".join(struct.pack("<iI", c, a) for c, a in segments)
    return plan_entity(PLAN_WALL, rec)


def plan_arc(centre, radius, start=0, end=90, **common):
    """An arc: the common part, centre, radius and the two angles."""
    rec = plan_common(**common) + struct.pack("<iiiii", centre[0], centre[1], radius, start, end)
    return plan_entity(PLAN_ARC, rec)


def plan_stairs(rect, steps=15, first=1, last=15, direction=0, **common):
    """Stairs over rect (x, y, width, height): step count, first and last
    step travel in the variant word, the direction in the group field."""
    common["variant"] = steps | first << 8 | last << 16
    common["group"] = direction
    common.setdefault("elevation", 0)
    return plan_entity(PLAN_STAIRS, plan_common(**common) + struct.pack("<iiii", *rect))


def plan_image(corner0, corner2, digest, **common):
    """An image entity: two opposite corners and the resource digest as 32
    hexadecimal digits (an 8-bit string record)."""
    raw = digest.encode("latin-1")
    rec = plan_common(**common) + struct.pack("<iiii", *corner0, *corner2) + u32(len(raw)) + raw
    return plan_entity(PLAN_IMAGE, rec)


def plan_layout(entities, base=0, height=320, view=-1, count=None):
    """A layout in message form: entity count, entities, base, floor height,
    view index."""
    n = len(entities) if count is None else count
    return u32(n) + b"".join(entities) + struct.pack("<iii", base, height, view)


def planview_payload(code, layouts, areas=((0, 0, 0, 0), (0, 0, 0, 0)), alphas=None,
                     pan=(0, 0), tilt=0, rotation=0, scale=200, assignments=(), count=None):
    """Plan-view payload: layout count byte, the layouts (type 60: each with
    its alpha), two label areas; type 60 adds pan (whole pixels), tilt and
    rotation (thousandths of a degree), scale and (layout, entity, field,
    value) assignments."""
    n = len(layouts) if count is None else count
    out = bytes([n & 0xFF])
    for i, layout in enumerate(layouts):
        out += layout
        if code == 60:
            out += u32(255 if alphas is None else alphas[i])
    out += u32(*areas[0]) + u32(*areas[1])
    if code == 60:
        out += struct.pack("<iiiii", pan[0], pan[1], tilt, rotation, scale)
        out += struct.pack("<i", len(assignments))
        out += b"".join(struct.pack("<iiii", *a) for a in assignments)
    return out


def plan_custom(sid, sub, *words):
    """20185 to a plan view: the surface id, the sub-command, its words."""
    return message(CUSTOM, u32(sid, sub, *words))


# --- Floor plans: texts, points, sensor fields, video maps and labels ---------------

PLAN_TEXT = 1
PLAN_VIDEO_MAP = 9
PLAN_SENSOR_FIELD = 10
LABEL_ANCHOR_REPORT = 20227


def plan_text(text, x, y, a=0, b=0, **common):
    """A text entity: the common part, the text (8-bit string record), x, y
    and its two values."""
    raw = text.encode("latin-1")
    rec = plan_common(**common) + u32(len(raw)) + raw + struct.pack("<iiII", x, y, a, b)
    return plan_entity(PLAN_TEXT, rec)


def plan_point(x, y, values=(0, 0, 0, 0), **common):
    """A point entity: the common part, x, y and four values."""
    return plan_entity(PLAN_POINT, plan_common(**common) + struct.pack("<ii4I", x, y, *values))


def plan_sensor_field(corners=((0, 0), (100, 0), (100, 100), (0, 100)), items=(), **common):
    """A sensor field: the common part, four corners and the items, each
    (tag, u, v, height, size, colour)."""
    rec = plan_common(**common) + b"".join(struct.pack("<ii", x, y) for x, y in corners)
    rec += u32(len(items)) + b"".join(struct.pack("<iiiiiI", *i) for i in items)
    return plan_entity(PLAN_SENSOR_FIELD, rec)


def plan_video_map(rect=(0, 0, 400, 300), columns=5, rows=4, points=None, **common):
    """A video map: the common part, the rectangle, columns, rows and the
    grid points (u, v, z, s, t) row by row; without points the default grid
    (5 % inside the rectangle, the texture over the whole picture)."""
    if points is None:
        points = [(50 + 900 * c // max(columns - 1, 1), 50 + 900 * r // max(rows - 1, 1), 0,
                   1000 * c // max(columns - 1, 1), 1000 * r // max(rows - 1, 1))
                  for r in range(rows) for c in range(columns)]
    common.setdefault("style", 6)
    common.setdefault("elevation", 0)
    rec = plan_common(**common) + struct.pack("<iiii", *rect) + u32(columns, rows)
    rec += b"".join(struct.pack("<iiiii", *p) for p in points)
    return plan_entity(PLAN_VIDEO_MAP, rec)


def plan_label(layout, entity):
    """Payload of a label container (type 35): layout and entity index."""
    return struct.pack("<ii", layout, entity)


def plan_text_label(layout, entity, text, **text_fields):
    """Payload of a text label (type 34): layout and entity index, then a
    type-24 text payload."""
    return struct.pack("<ii", layout, entity) + text_payload(24, text, **text_fields)


# --- Reports ----------------------------------------------------------------

def decode(frame):
    """(handle, id, payload) of one frame; ValueError when it is short."""
    if len(frame) < 8:
        raise ValueError("short header")
    handle, msg_id, length = struct.unpack_from("<HHI", frame)
    if len(frame) < 8 + length:
        raise ValueError("short payload")
    return handle, msg_id, frame[8:8 + length]


def decode_report(frame):
    """A dict of the fields of a surface report."""
    _, msg_id, p = decode(frame)
    if msg_id == CUSTOM and len(p) >= 8 and struct.unpack_from("<I", p, 4)[0] in (21, 22, 23, 24):
        # Edit-text reports: text (21), focus in and out (22, 23), key (24).
        sid, code = struct.unpack_from("<II", p)
        out = {"id": msg_id, "surface": sid, "code": code}
        if code == 21:
            out["text"] = repr(string_field(p, 8))
        if code == 24:
            out["key"], out["extra"] = struct.unpack_from("<II", p, 8)
        return out
    if msg_id == ACTION_REPORT:
        parent, sid, x, y = struct.unpack_from("<IIii", p)
        out = {"id": msg_id, "parent": parent, "surface": sid, "x": x, "y": y}
        if len(p) > 16:
            out["code"] = p[16]
        return out
    if msg_id in (SCROLL_REPORT, LIST_SIZE_REPORT):
        parent, sid, index, x, y = struct.unpack_from("<IIIii", p)
        return {"id": msg_id, "parent": parent, "surface": sid, "index": index, "x": x, "y": y}
    if msg_id == JOG_STOP_REPORT:
        sid, row, x, y = struct.unpack_from("<Iiii", p)
        return {"id": msg_id, "surface": sid, "row": row, "x": x, "y": y}
    if msg_id == POINTER_REPORT:
        n = len(p) // 4
        f = struct.unpack_from("<IIIii" + ("I" if n > 5 else ""), p)
        out = {"id": msg_id, "parent": f[0], "surface": f[1], "state": f[2], "x": f[3],
               "y": f[4]}
        if n > 5:
            out["modifiers"] = f[5]
        return out
    if msg_id == ZOOM_REPORT:
        parent, sid, cont, sx, sy, px, py = struct.unpack_from("<IIIIIii", p)
        return {"id": msg_id, "parent": parent, "surface": sid, "continues": cont,
                "scale_x": sx, "scale_y": sy, "pan_x": px, "pan_y": py}
    if msg_id == BUTTON_REPORT:
        fields = struct.unpack_from("<%dI" % (len(p) // 4), p)
        out = {"id": msg_id, "parent": fields[0], "surface": fields[1], "state": fields[2]}
        if len(fields) > 3:
            out["modifiers"] = fields[3]
        return out
    if msg_id == CUSTOM and len(p) >= 8 and struct.unpack_from("<I", p, 4)[0] in (1, 2):
        sid, code = struct.unpack_from("<II", p)
        words = list(struct.unpack_from("<%di" % ((len(p) - 8) // 4), p, 8))
        return {"id": msg_id, "surface": sid, "code": code, "words": ",".join(map(str, words))}
    if msg_id == LABEL_ANCHOR_REPORT:
        sid, x, y = struct.unpack_from("<Iii", p)
        return {"id": msg_id, "surface": sid, "x": x, "y": y}
    if msg_id == IMAGE_ACK:
        return {"id": msg_id, "surface": struct.unpack_from("<I", p)[0]}
    if msg_id == CUSTOM and len(p) >= 12 and struct.unpack_from("<I", p, 4)[0] == 16:
        # A media surface asks for its file.
        sid, code = struct.unpack_from("<II", p)
        return {"id": msg_id, "surface": sid, "sub": code, "name": string_field(p, 8)}
    if msg_id == CUSTOM and len(p) >= 8 and len(p) % 4 == 0:
        # Surface reports: id, sub-code, then signed words (the drag
        # surfaces' orientation and rectangle).
        sid, sub = struct.unpack_from("<II", p)
        rest = struct.unpack_from("<%di" % (len(p) // 4 - 2), p, 8)
        return {"id": msg_id, "surface": sid, "sub": sub,
                "values": ",".join(str(v) for v in rest)}
    if msg_id == STROKE_REPORT:
        parent, sid, n = struct.unpack_from("<iii", p)
        if len(p) != 12 + 4 * n:
            raise ValueError("stroke of %d points in %d bytes" % (n, len(p)))
        pts = struct.unpack_from("<%dh" % (2 * n), p, 12)
        return {"id": msg_id, "parent": parent, "surface": sid, "n": n,
                "points": ",".join("%d:%d" % (pts[i], pts[i + 1])
                                   for i in range(0, 2 * n, 2))}
    return {"id": msg_id, "payload": p.hex()}


def describe(frame):
    """One line per report: its fields as key=value in a fixed order."""
    d = decode_report(frame)
    return " ".join("%s=%s" % (k, d[k]) for k in d)


def script_frames(path):
    """The bytes of a script file: one expression over this module's names a
    line (blank lines and lines starting with # skipped), in order."""
    out = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            try:
                value = eval(line, globals())
            except Exception as e:
                raise ValueError("%s:%d: %s" % (path, number, e)) from e
            if not isinstance(value, (bytes, bytearray)):
                raise ValueError("%s:%d: not bytes" % (path, number))
            out.append(bytes(value))
    return out


def serve():
    """One answer line per input line: the line is an expression; bytes are
    answered in hex, anything else as its text."""
    for line in sys.stdin:
        try:
            value = eval(line)
            out = value.hex() if isinstance(value, (bytes, bytearray)) else str(value)
        except Exception as e:  # the test reports it
            out = "error " + repr(e)
        sys.stdout.write(out.replace("\n", " ") + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1:] == ["--serve"]:
        serve()
    else:
        for expr in sys.argv[1:]:
            print(eval(expr).hex())
