#!/usr/bin/python3
"""Writes the seeds of fuzz_surfdraw into fuzz/corpus/fuzz_surfdraw/, one
file each, from tests/peers/surfwire.py. The target's start scene holds
surfaces 1 (rounded rectangle), 2 (text), 3 (plan view), 4 and 7 (scroll
containers, children 5, 6 and 8) and 9 (arc); each message is followed by a
20 ms pass and a frame, so a run of fillers is a wait of 20 ms each.
Usage: fuzz/surfdraw_seeds.py (run once; commit the seeds it writes)."""
import os
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "peers"))
from surfwire import *  # noqa: E402,F401,F403


def wait(ms):
    """Frames that do nothing but let the clock run (an invalidate each)."""
    return message(INVALIDATE, u32(0)) * (ms // 20)


def arc(colour, thickness, start, sweep):
    """Arc payload (code 29): two colours, thickness, start, sweep."""
    return colour3(colour) + colour3(colour) + bytes([thickness]) + i16(start, sweep)


def png(width, height, rgba):
    """A PNG of one colour, written without Pillow."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


SEEDS = {
    # A fade command to an alpha far above 255, drawn part way; then the
    # same through a script's command step and fade step.
    "alpha-fade-command": repeated(COMMAND, [command(1, 1, 0x7FFFFFFF, 500)]) + wait(200),
    "alpha-script-steps": script(0, timing(ms=300), [step(OP_COMMAND, 2, a=1, b=0xFFFFFFFF),
                                                     step(OP_FADE, 5, b=0xFFFFFFFF)]) +
                          wait(200),
    "alpha-script-large": script(0, timing(ms=300), [step(OP_COMMAND, 2, a=1, b=0x7FFFFFFF)]) +
                          wait(200),
    "alpha-negative": repeated(COMMAND, [command(9, 1, 0x80000000, 300)]) + wait(200),
    # Cursor steps with 16-bit insets, the second half a second later.
    "cursor-inset-large": script(1, timing(ms=300), [step(OP_CURSOR, 1, a=0xFFFF, b=0xFFFF)]) +
                          wait(500) +
                          script(1, timing(ms=300), [step(OP_CURSOR, 1, a=0x3E8, b=0xFFFF)]) +
                          wait(300),
    "cursor-glow-negative": script(1, timing(ms=300), [step(OP_CURSOR, 1, a=0x80000000)]) +
                            wait(400),
    # Arcs over a 16-bit rectangle and over a wide one.
    "arc-large": tree(APPEND_TREE, [(0, Record(20, 29, (0, 0, 32767, 32767),
                                               payload=arc(0xFF, 20, 0, 270)))]) + wait(40),
    "arc-wide": tree(APPEND_TREE, [(0, Record(21, 29, (0, 0, 0x7FFFFFFF, 0x7FFFFFFF), wide=True,
                                              payload=arc(0xFF, 20, 0, 270)))]) + wait(40),
    # The cursor at rest on the window, a slide to the top with a cursor
    # rectangle of no size, stopped part way by the end of a jog.
    "cursor-slide-stopped": message(CURSOR_HOME, u32(0)) + wait(300) +
                            repeated(SLIDE, [slide(4, 0, 0x80000000, (-1, -32768, -32768, 0))]) +
                            wait(100) + repeated(SLIDE, [slide(7, 4)]) + wait(200),
    # Ordinary scenes.
    "scene-moves-and-fades": script(0, timing(bits=0x10000), [
        step(OP_MOVE, 1, rect=(10, 10, 50, 24)), step(OP_FADE, 2, b=120),
        step(OP_ROTATE, 9, a=2, b=90)]) + wait(120) +
        repeated(COMMAND, [command(1, 0x400000, 200, 100), command(1, 0x300000, 0xFF00)]) +
        wait(200),
    "scene-cursor-travel": repeated(CURSOR_LOOK, [bytes([255, 111]) + colour3(0x6464FF) +
                                                  colour3(0x0000FF)]) +
                           repeated(CURSOR_MOVE, [u32(2) + bytes([12, 6, 8, 0xFF])]) + wait(100) +
                           repeated(SLIDE, [slide(4, 1, 20, (0, 20, 36, 20))]) + wait(200) +
                           repeated(SLIDE, [slide(4, 4, 20, (0, 20, 36, 20))]) + wait(300),
    "scene-texts-and-shapes": tree(APPEND_TREE, [
        (0, Record(30, 24, (8, 60, 70, 30), payload=text_payload(
            24, 'Kitchen lights on', 0xFFFF00, 12, layout=1, max_lines=2, outline_mode=1,
            outline_width=2, outline_colour=0x000080))),
        (0, Record(31, 58, (90, 60, 40, 30), payload=rect_payload(
            58, 0xFF, 0xFF00, 10, border=4, shape=0, ring=2))),
        (0, Record(32, 29, (130, 60, 24, 24), payload=arc(0xFF00FF, 6, 90, -180)))]) +
        wait(60) + repeated(COMMAND, [command(32, 0x2000000, 300, 200)]) + wait(200) +
        repeated(PAYLOAD, [u32(2) + text_payload(6, 'Bedroom', 0x00FFFF, 18)]) + wait(40),
    "scene-plan-and-image": image_add(77, png(8, 8, (255, 128, 0, 200))) +
        tree(APPEND_TREE, [(0, Record(40, 4, (90, 4, 30, 30),
                                      payload=button_payload((77, 77, 77))))]) + wait(40) +
        repeated(PAYLOAD, [u32(3) + planview_payload(60, [plan_layout([
            plan_polygon([(0, 0), (500, 0), (500, 500)], fill=0xFF00),
            plan_arc((500, 500), 200, 0, 180)])], tilt=40000, rotation=30000, scale=1500)]) +
        wait(100) + repeated(ANIMATE_VIEW, [animate_view(3, (10, 10, 1200, 1200), 200)]) +
        wait(200),
}


def main():
    out = os.path.join(here, "corpus", "fuzz_surfdraw")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(SEEDS), out))


if __name__ == "__main__":
    main()
