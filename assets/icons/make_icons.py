#!/usr/bin/python3
"""Draws the programs' application images (64 x 64 RGBA PNGs) with
Pillow. Run from any folder; the PNGs are written beside this script and
committed, so building needs no Pillow."""
import math
import os

from PIL import Image, ImageDraw

SIZE = 64
WHITE = (255, 255, 255, 255)
here = os.path.dirname(os.path.abspath(__file__))


def canvas():
    img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def ovra(d):
    d.ellipse((6, 6, 58, 58), outline=(40, 140, 230, 255), width=7)
    d.ellipse((24, 24, 40, 40), fill=(40, 140, 230, 255))


def check(d):
    d.line((12, 34, 27, 48, 53, 16), fill=(60, 190, 90, 255), width=8, joint="curve")


def butterfly_landscape(d):
    d.rectangle((0, 40, 63, 63), fill=(70, 150, 70, 255))
    d.ellipse((14, 14, 32, 32), fill=(240, 150, 40, 255))
    d.ellipse((32, 14, 50, 32), fill=(240, 150, 40, 255))
    d.line((32, 12, 32, 36), fill=(60, 40, 20, 255), width=3)


def settings(d):
    for k in range(8):
        a = k * math.pi / 4
        x, y = 32 + 24 * math.cos(a), 32 + 24 * math.sin(a)
        d.line((32, 32, x, y), fill=WHITE, width=9)
    d.ellipse((14, 14, 50, 50), fill=WHITE)
    d.ellipse((24, 24, 40, 40), fill=(0, 0, 0, 0))


def plus(d):
    d.rectangle((27, 8, 37, 56), fill=WHITE)
    d.rectangle((8, 27, 56, 37), fill=WHITE)


def lock(d):
    d.arc((18, 6, 46, 38), 180, 360, fill=WHITE, width=6)
    d.line((18, 22, 18, 30), fill=WHITE, width=6)
    d.line((45, 22, 45, 30), fill=WHITE, width=6)
    d.rounded_rectangle((12, 28, 52, 58), radius=5, fill=WHITE)


def chev_left(d):
    d.line((42, 8, 20, 32, 42, 56), fill=WHITE, width=8, joint="curve")


def chev_right(d):
    d.line((22, 8, 44, 32, 22, 56), fill=WHITE, width=8, joint="curve")


def edit(d):
    d.polygon([(12, 52), (16, 40), (44, 12), (52, 20), (24, 48)], fill=WHITE)


def wifi(d):
    for r, w in ((44, 6), (30, 6), (16, 6)):
        d.arc((32 - r, 50 - r, 32 + r, 50 + r), 225, 315, fill=WHITE, width=w)
    d.ellipse((27, 45, 37, 55), fill=WHITE)


def trash(d):
    d.rectangle((12, 12, 52, 18), fill=WHITE)
    d.rectangle((26, 6, 38, 12), fill=WHITE)
    d.polygon([(16, 20), (48, 20), (44, 58), (20, 58)], fill=WHITE)


def copy(d):
    # Two sheets, the front one over the back one's lower right.
    d.rounded_rectangle((8, 6, 40, 44), radius=4, outline=WHITE, width=5)
    d.rounded_rectangle((22, 20, 56, 58), radius=4, fill=WHITE)


def wrench(d):
    d.line((16, 48, 40, 24), fill=WHITE, width=10)
    d.ellipse((34, 8, 58, 32), fill=WHITE)
    d.ellipse((42, 10, 54, 22), fill=(0, 0, 0, 0))


ICONS = {
    "ovra.png": ovra, "check.png": check, "butterfly_landscape.png": butterfly_landscape,
    "settings.png": settings, "plus.png": plus, "lock.png": lock, "chev_left.png": chev_left,
    "chev_right.png": chev_right, "edit.png": edit, "wifi.png": wifi, "trash.png": trash,
    "wrench.png": wrench, "copy.png": copy,
}

def close(d):
    d.line((14, 14, 50, 50), fill=WHITE, width=8)
    d.line((50, 14, 14, 50), fill=WHITE, width=8)


# The viewer's header-bar button image.
ICONS["close.png"] = close

if __name__ == "__main__":
    for name, draw in ICONS.items():
        img, d = canvas()
        draw(d)
        img.save(os.path.join(here, name), optimize=True)
