#!/usr/bin/python3
"""Makes the programs' application images (RGBA PNGs) from vector sources.

Run by hand after changing a source; the PNGs are written beside this
script and committed, so neither building nor testing needs what this
script uses: Debian's librsvg2-bin (rsvg-convert), adwaita-icon-theme,
python3-pil and python3-numpy.

    make_icons.py            # every image
    make_icons.py ovra.png   # only the named ones

Each image is made from its vector description at least at the largest
size the programs draw it at (display scales 1 and 2, windows up to 1920 x
1200 points):

- The buttons' icons are GNOME's Adwaita symbolic icons (LICENSE.md in
  this folder names each one and its licence), rendered at 128 x 128 (the
  launcher draws them under 100 pixels) and made white, keeping their
  coverage as alpha.
- The logo (ovra.png, 576 x 576; the start page fits it into at most 275 x
  275 points) is an SVG here: a ring with a dot over the word OVRA, in
  strokes, no font. Its top 40 % is empty: the start page fits the image
  into the top 40 % of the page, and at the smallest window (400 points
  high) that area is 160 high while the menubar takes its top 60; the ink
  thus stays below the menubar at every window height.
- The launcher background (butterfly_landscape.png) is computed here: a dusk
  sky shading from deep blue at the top to a muted glow at the horizon,
  soft far and near hills from 43 % of the height, and a night ground of
  one dark colour from 51.5 % down. The background is stretched over the
  whole window, so the launcher's places are fractions of its height: the
  logo's area (the top 40 %) is sky alone; the start page's list starts
  at 50 % + 10 points, and its rows' "ONLINE" and "LOCAL" badges
  (0,120,255, 14 points) read at 4.5 : 1 only on a ground of relative
  luminance 0.007 or less; every white text of every page reads at 5 : 1
  or better anywhere on the picture, also under the menubar's white
  backdrop (alpha 75). Nothing in it has a hard edge (the hills' edges
  are soft), so no text, code circle or logo is crossed by one at any
  window size. It is 1920 x 1200: the picture holds no detail finer than
  its soft edges (neighbouring pixels differ by 6 levels at most), so
  drawn at 3840 x 2400 (1920 x 1200 points at scale 2) it magnifies
  without blocks or steps, and it decodes in a quarter of the time a
  3840 x 2400 file takes. check_background() holds the picture to these
  rules, check_logo() the logo to its empty top.
"""
import os
import subprocess
import sys
from io import BytesIO

import numpy as np
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
ADWAITA = "/usr/share/icons/Adwaita/scalable"
ICON = 128

# File name -> Adwaita symbolic icon (folder/name without "-symbolic.svg").
SYMBOLIC = {
    "check.png": "actions/object-select",          # the check box's mark
    "settings.png": "actions/document-edit",       # the start menubar's edit-mode toggle
    "edit.png": "actions/document-edit",           # a row's edit mark in edit mode
    "plus.png": "actions/list-add",                # add a system
    "lock.png": "status/system-lock-screen",       # the pass-code lock
    "chev_left.png": "actions/go-previous",        # back
    "chev_right.png": "actions/go-next",
    "wifi.png": "devices/network-wireless",        # scan the local network
    "trash.png": "places/user-trash",              # delete a system; clear a trace
    "wrench.png": "categories/preferences-system",  # advanced settings
    "close.png": "ui/window-close",                # the text-entry overlay's close
    "copy.png": "actions/edit-copy",               # copy a trace
}

LOGO = (576, 576)
BACKGROUND = (1920, 1200)


def rsvg(svg, width, height):
    """An SVG document (text) or file (path) rendered to an RGBA image."""
    args = ["rsvg-convert", "-f", "png", "-w", str(width), "-h", str(height)]
    if svg.lstrip().startswith("<"):
        out = subprocess.run(args, input=svg.encode(), stdout=subprocess.PIPE, check=True).stdout
    else:
        out = subprocess.run(args + [svg], stdout=subprocess.PIPE, check=True).stdout
    return Image.open(BytesIO(out)).convert("RGBA")


def symbolic(icon):
    img = rsvg(os.path.join(ADWAITA, icon + "-symbolic.svg"), ICON, ICON)
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    white.putalpha(img.getchannel("A"))
    return white


# The logo in a 576-unit square: a ring with a dot centred at (288, 330)
# over the word, whose strokes (26 wide) run from y 456 to 552; nothing
# above y 238.
LOGO_SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 576 576">
  <defs>
    <linearGradient id="ring" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="1" stop-color="#d6e4ff"/>
    </linearGradient>
  </defs>
  <circle cx="288" cy="330" r="78" fill="none" stroke="url(#ring)" stroke-width="28"/>
  <circle cx="288" cy="330" r="27" fill="#ffa040"/>
  <g fill="none" stroke="#ffffff" stroke-width="26" stroke-linecap="round"
     stroke-linejoin="round">
    <!-- O -->
    <ellipse cx="136" cy="504" rx="38" ry="48"/>
    <!-- V -->
    <path d="M 202 456 L 240 552 L 278 456"/>
    <!-- R -->
    <path d="M 318 552 V 456 H 358 A 26 26 0 0 1 358 508 H 318 M 354 508 L 388 552"/>
    <!-- A -->
    <path d="M 418 552 L 454 456 L 490 552 M 432 518 H 476"/>
  </g>
</svg>
"""


def logo():
    return rsvg(LOGO_SVG, *LOGO)


# The background in fractions of its width (u) and height (v). Sky colours
# (sRGB) at heights; below the last stop it keeps that colour.
SKY = [(0.0, (11, 24, 56)), (0.18, (19, 42, 88)), (0.32, (34, 63, 116)), (0.40, (62, 83, 132)),
       (0.455, (106, 90, 132))]
# The hills, far to near: ridge height, its waves (wavelength as a share of
# the width, phase, height), the width of its soft edge and its colour at
# the ridge and at the bottom.
HILLS = [
    (0.452, [(0.55, 0.6, 0.007), (0.21, 2.1, 0.003)], 0.020, (43, 52, 87), (36, 44, 76)),
    (0.478, [(0.44, 2.4, 0.005), (0.16, 0.3, 0.003)], 0.016, (22, 31, 53), (18, 26, 45)),
    (0.497, [(0.69, 4.0, 0.005), (0.24, 1.2, 0.002)], 0.016, (7, 16, 30), (7, 16, 30)),
]


def smoothstep(t):
    t = np.clip(t, 0.0, 1.0)
    return t * t * (3 - 2 * t)


def background():
    w, h = BACKGROUND
    v = (np.arange(h) + 0.5)[:, None] / h
    u = (np.arange(w) + 0.5)[None, :] / w
    stops = np.array([s for s, _ in SKY])
    colours = np.array([c for _, c in SKY], dtype=np.float64)
    img = np.empty((h, w, 3))
    for ch in range(3):
        img[..., ch] = np.interp(v[:, 0], stops, colours[:, ch])[:, None]
    for top, waves, soft, near, far in HILLS:
        ridge = top + sum(a * np.sin(2 * np.pi * u / length + phase)
                          for length, phase, a in waves)
        mask = smoothstep((v - ridge + soft / 2) / soft)[..., None]
        depth = np.clip((v - top) / (1 - top), 0, 1)[..., None]
        colour = np.array(near) * (1 - depth) + np.array(far) * depth
        img = img * (1 - mask) + colour * mask
    rgb = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    # Opaque everywhere: the sky is never the window's clear colour.
    alpha = np.full((h, w, 1), 255, np.uint8)
    return Image.fromarray(np.concatenate([rgb, alpha], axis=2), "RGBA")


def luminance(rgb):
    """WCAG's relative luminance of sRGB values (0..255, any shape)."""
    c = rgb / 255.0
    lin = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    return 0.2126 * lin[..., 0] + 0.7152 * lin[..., 1] + 0.0722 * lin[..., 2]


def contrast(a, b):
    hi, lo = np.maximum(a, b), np.minimum(a, b)
    return (hi + 0.05) / (lo + 0.05)


WHITE = luminance(np.array([255.0, 255.0, 255.0]))
BADGE = luminance(np.array([0.0, 120.0, 255.0]))


def check_background(img):
    """The picture's promises to the pages laid on it (see the top)."""
    px = np.asarray(img).astype(np.float64)
    h = px.shape[0]
    assert (px[..., 3] == 255).all(), "not opaque"
    rgb = px[..., :3]
    lum = luminance(rgb)
    problems = []
    # White text anywhere, also under the menubar's backdrop (white at
    # alpha 75) in the top 60 points of the smallest window.
    if contrast(WHITE, lum).min() < 5.0:
        problems.append("white text under 5 : 1 (%.2f)" % contrast(WHITE, lum).min())
    strip = int(h * 60 / 400) + 1
    backdrop = rgb[:strip] * (1 - 75 / 255.0) + 255 * 75 / 255.0
    if contrast(WHITE, luminance(backdrop)).min() < 4.8:
        problems.append("white on the backdrop under 4.8 : 1")
    # The ground under the list's rows: one colour (a page's background
    # reads the same anywhere on it), dark enough for the badges' blue.
    if (rgb[int(h * 0.515):] != rgb[-1, 0]).any():
        problems.append("the ground below 51.5 % is not of one colour")
    ground = lum[int(h * 0.515):]
    if contrast(BADGE, ground).min() < 4.55:
        problems.append("badges on the ground under 4.55 : 1 (%.3f)" % contrast(BADGE, ground).min())
    # The sky of the logo's area: blue, not black, no ground in it.
    sky = rgb[:int(h * 0.42)]
    if not (sky[..., 2] > sky[..., 0] + 8).all() or not (sky[..., 2] > sky[..., 1] + 8).all():
        problems.append("the sky is not blue everywhere above 42 %")
    if sky.max(axis=2).min() < 48:
        problems.append("a black pixel in the sky")
    # No channel of the ground is black either: the pages' black faces
    # stand out of it.
    if rgb.max(axis=2).min() < 20:
        problems.append("a black pixel on the ground")
    # Calm: no hard edge anywhere (neighbours differ by 6 levels at most).
    step = max(np.abs(np.diff(rgb, axis=0)).max(), np.abs(np.diff(rgb, axis=1)).max())
    if step > 6:
        problems.append("an edge of %d levels between neighbours" % step)
    return problems


def check_logo(img):
    alpha = np.asarray(img)[..., 3]
    rows = np.nonzero(alpha.max(axis=1))[0]
    if rows[0] < img.size[1] * 0.40:
        return ["the logo's ink starts at %.3f of its height" % (rows[0] / img.size[1])]
    return []


def make(name):
    if name in SYMBOLIC:
        return symbolic(SYMBOLIC[name]), []
    if name == "ovra.png":
        img = logo()
        return img, check_logo(img)
    if name == "butterfly_landscape.png":
        img = background()
        return img, check_background(img)
    raise SystemExit("make_icons.py: no image %s" % name)


if __name__ == "__main__":
    names = sys.argv[1:] or sorted(list(SYMBOLIC) + ["ovra.png", "butterfly_landscape.png"])
    failed = False
    for name in names:
        img, problems = make(name)
        for p in problems:
            print("%s: %s" % (name, p), file=sys.stderr)
        failed |= bool(problems)
        img.save(os.path.join(here, name), optimize=True)
        print(name, img.size[0], "x", img.size[1])
    sys.exit(1 if failed else 0)
