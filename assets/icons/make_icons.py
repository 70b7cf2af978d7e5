#!/usr/bin/python3
"""Draws the programs' application images (RGBA PNGs) with Pillow.

Each drawing is a vector description in a 64-unit design grid; it is
rendered at several times its output size and box-filtered down, so edges
are smooth at whatever size the image is made. SIZES says how large each
file is made: at least the largest size the programs draw it at, display
scales 1 and 2, up to a 1920 x 1200 window (a 3840 x 2400 screen at scale
2). The launcher background is drawn stretched over the whole window; the
logo fills up to 275 x 275 points; the buttons' icons stay under 100
pixels. Run from any folder; the PNGs are written beside this script and
committed, so building needs no Pillow.

    make_icons.py            # every image
    make_icons.py ovra.png   # only the named ones
"""
import math
import os
import sys

from PIL import Image, ImageDraw

WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)
BLUE = (40, 140, 230, 255)
here = os.path.dirname(os.path.abspath(__file__))

ICON = (128, 128)
SIZES = {
    "butterfly_landscape.png": (3840, 2400),
    "ovra.png": (576, 576),
}


class Pen:
    """ImageDraw in design units: x and y run 0..64 over the canvas (a
    non-square canvas stretches the grid, as the window stretches the
    background); a width is taken along the smaller axis."""

    def __init__(self, draw, width, height):
        self.d = draw
        self.kx = width / 64.0
        self.ky = height / 64.0
        self.kw = min(self.kx, self.ky)

    def _xy(self, pts):
        out = []
        for i in range(0, len(pts), 2):
            out += [pts[i] * self.kx, pts[i + 1] * self.ky]
        return out

    def _box(self, box):
        # Design boxes include their last unit, as Pillow's do their last
        # pixel at 64 x 64.
        x0, y0, x1, y1 = box
        return [x0 * self.kx, y0 * self.ky, (x1 + 1) * self.kx - 1, (y1 + 1) * self.ky - 1]

    def _w(self, width):
        return max(1, int(round(width * self.kw)))

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.d.ellipse(self._box(box), fill=fill, outline=outline, width=self._w(width))

    def rectangle(self, box, fill):
        self.d.rectangle(self._box(box), fill=fill)

    def rounded_rectangle(self, box, radius, fill=None, outline=None, width=1):
        self.d.rounded_rectangle(self._box(box), radius=radius * self.kw, fill=fill,
                                 outline=outline, width=self._w(width))

    def line(self, pts, fill, width, joint=None):
        w = self._w(width)
        self.d.line(self._xy(pts), fill=fill, width=w, joint=joint)
        if joint == "curve":
            # Round caps, as a pen of that width leaves them.
            for x, y in ((pts[0], pts[1]), (pts[-2], pts[-1])):
                cx, cy, r = x * self.kx, y * self.ky, w / 2.0
                self.d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=fill)

    def arc(self, box, start, end, fill, width):
        self.d.arc(self._box(box), start, end, fill=fill, width=self._w(width))

    def polygon(self, pts, fill):
        self.d.polygon([(x * self.kx, y * self.ky) for x, y in pts], fill=fill)


def ovra(p):
    p.ellipse((6, 6, 58, 58), outline=BLUE, width=7)
    p.ellipse((24, 24, 40, 40), fill=BLUE)


def check(p):
    p.line((12, 34, 27, 48, 53, 16), fill=(60, 190, 90, 255), width=8, joint="curve")


def butterfly_landscape(p):
    # White texts lie on the sky: the build line under the logo area (the
    # top 40 percent), the add page's labels and check box from a third of
    # the height on. The butterfly keeps above them, the ground below.
    p.rectangle((0, 43.5, 63, 63), fill=(70, 150, 70, 255))
    p.ellipse((20, 6, 32, 17), fill=(240, 150, 40, 255))
    p.ellipse((32, 6, 44, 17), fill=(240, 150, 40, 255))
    p.line((32, 6, 32, 18), fill=(60, 40, 20, 255), width=2)


def settings(p):
    for k in range(8):
        a = k * math.pi / 4
        x, y = 32 + 24 * math.cos(a), 32 + 24 * math.sin(a)
        p.line((32, 32, x, y), fill=WHITE, width=9)
    p.ellipse((14, 14, 50, 50), fill=WHITE)
    p.ellipse((24, 24, 40, 40), fill=CLEAR)


def plus(p):
    p.rectangle((27, 8, 37, 56), fill=WHITE)
    p.rectangle((8, 27, 56, 37), fill=WHITE)


def lock(p):
    p.arc((18, 6, 46, 38), 180, 360, fill=WHITE, width=6)
    p.line((21, 22, 21, 30), fill=WHITE, width=6)
    p.line((44, 22, 44, 30), fill=WHITE, width=6)
    p.rounded_rectangle((12, 28, 52, 58), radius=5, fill=WHITE)


def chev_left(p):
    p.line((42, 8, 20, 32, 42, 56), fill=WHITE, width=8, joint="curve")


def chev_right(p):
    p.line((22, 8, 44, 32, 22, 56), fill=WHITE, width=8, joint="curve")


def edit(p):
    p.polygon([(12, 52), (16, 40), (44, 12), (52, 20), (24, 48)], fill=WHITE)


def wifi(p):
    for r in (44, 30, 16):
        p.arc((32 - r, 50 - r, 32 + r, 50 + r), 225, 315, fill=WHITE, width=6)
    p.ellipse((27, 45, 37, 55), fill=WHITE)


def trash(p):
    p.rectangle((12, 12, 52, 18), fill=WHITE)
    p.rectangle((26, 6, 38, 12), fill=WHITE)
    p.polygon([(16, 20), (48, 20), (44, 58), (20, 58)], fill=WHITE)


def copy(p):
    # Two sheets, the front one over the back one's lower right.
    p.rounded_rectangle((8, 6, 40, 44), radius=4, outline=WHITE, width=5)
    p.rounded_rectangle((22, 20, 56, 58), radius=4, fill=WHITE)


def wrench(p):
    p.line((16, 48, 40, 24), fill=WHITE, width=10)
    p.ellipse((34, 8, 58, 32), fill=WHITE)
    p.ellipse((42, 10, 54, 22), fill=CLEAR)


def close(p):
    # The viewer's header-bar button image.
    p.line((14, 14, 50, 50), fill=WHITE, width=8)
    p.line((50, 14, 14, 50), fill=WHITE, width=8)


ICONS = {
    "ovra.png": ovra, "check.png": check, "butterfly_landscape.png": butterfly_landscape,
    "settings.png": settings, "plus.png": plus, "lock.png": lock, "chev_left.png": chev_left,
    "chev_right.png": chev_right, "edit.png": edit, "wifi.png": wifi, "trash.png": trash,
    "wrench.png": wrench, "copy.png": copy, "close.png": close,
}


def render(draw, size):
    """The drawing at size, drawn at a multiple of it and averaged down
    (premultiplied, so clear pixels lend no colour to the edges)."""
    w, h = size
    ss = max(2, min(8, 2048 // max(w, h)))
    img = Image.new("RGBA", (w * ss, h * ss), CLEAR)
    draw(Pen(ImageDraw.Draw(img), w * ss, h * ss))
    return img.convert("RGBa").reduce(ss).convert("RGBA")


if __name__ == "__main__":
    names = sys.argv[1:] or list(ICONS)
    for name in names:
        out = render(ICONS[name], SIZES.get(name, ICON))
        out.save(os.path.join(here, name), optimize=True)
