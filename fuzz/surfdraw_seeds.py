#!/usr/bin/python3
"""Writes the seeds of fuzz_surfdraw into fuzz/corpus/fuzz_surfdraw/, one
file each, from tests/peers/surfwire.py. The target's start scene holds
surfaces 1 (rounded rectangle), 2 (text), 3 (plan view), 4 and 7 (scroll
containers, children 5, 6 and 8) and 9 (arc), and the widgets 50 (type-58
rectangle), 51 (ring), 52 (image button showing stored image 1291, which
has stretch borders), 53 (round button), 54 (picture button, a toggle), 55
(tool-bar button), 56 (desktop scroll container, children 57 and 58), 59
(drag handle), 60 (spinner, rows 61 to 63), 64 (jumping dots) and 65
(drawing pad); each message is followed by a 20 ms pass and a frame, so a
run of fillers is a wait of 20 ms each. At the end the target taps the
buttons and drags the handle, the pad and the spinner.
Usage: fuzz/surfdraw_seeds.py (run once; commit the seeds it writes)."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "peers"))
from surfwire import *  # noqa: E402,F401,F403


def wait(ms):
    """Frames that do nothing but let the clock run (an invalidate each)."""
    return message(INVALIDATE, u32(0)) * (ms // 20)


def arc(colour, thickness, start, sweep):
    """Arc payload (code 29): two colours, thickness, start, sweep."""
    return colour3(colour) + colour3(colour) + bytes([thickness]) + i16(start, sweep)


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
    "scene-plan-and-image": image_add(77, png_plain(8, 8, (255, 128, 0, 200))) +
        tree(APPEND_TREE, [(0, Record(40, 4, (90, 4, 30, 30),
                                      payload=button_payload((77, 77, 77))))]) + wait(40) +
        repeated(PAYLOAD, [u32(3) + planview_payload(60, [plan_layout([
            plan_polygon([(0, 0), (500, 0), (500, 500)], fill=0xFF00),
            plan_arc((500, 500), 200, 0, 180)])], tilt=40000, rotation=30000, scale=1500)]) +
        wait(100) + repeated(ANIMATE_VIEW, [animate_view(3, (10, 10, 1200, 1200), 200)]) +
        wait(200),
}


def widget(sid, code, rect, payload, style=0):
    """A widget appended to the window, then two frames."""
    return tree(APPEND_TREE, [(0, Record(sid, code, rect, style=style, payload=payload))]) + \
        wait(40)


def update(sid, payload):
    """20117: a new payload for a surface of the start scene."""
    return repeated(PAYLOAD, [u32(sid) + payload])


# Widget sizes past what the surface holds, each as the controller sent it
# (moved into the target's 160 x 100 window).
SEEDS.update({
    "widget-rect58-border-max": widget(100, 58, (40, 20, 100, 70), rect_payload(
        58, 0x20A0E0, radius=2, border=0x7FFFFFFF, shape=0xFFFF, ring=0xFFF50380)),
    "widget-ring41-border-max": widget(101, 41, (40, 20, 100, 70), rect_payload(
        41, 0x20A0E0, radius=20, border=0x7FFFFFFF), style=0x80000),
    "widget-rect58-border-1000": widget(102, 58, (40, 20, 100, 70), rect_payload(
        58, 0x20A0E0, radius=20, border=1000, ring=0)),
    "widget-buttonext-outline-max": widget(103, 71, (70, 50, 80, 40), buttonext_payload(
        0xFFFF, 0xFFE0A020, 0xFFFFFF, (0, 0, 80, 40), outline=0xFF00FF,
        outline_width=0x7FFFFFFF, outline_alpha=255), style=0x80002),
    "widget-buttonext-border-max": widget(104, 71, (70, 50, 80, 40), buttonext_payload(
        0xFFFF, 0xFFE0A020, 0xFFFFFF, (0, 0, 80, 40)), style=0x80000),
    "widget-button-stretch-max": image_add(1292, png_plain(16, 16, (255, 0, 0, 255)),
                                           stretch=(0x7FFFFFFF, 8)) +
        widget(105, 4, (70, 50, 80, 40), button_payload((1292, 1292, 1292))),
    "widget-roundbutton-radius-1000": widget(106, 59, (70, 50, 80, 40), round_payload(
        [round_layer(0xFF2080C0, r=1000)], [], [])),
    "widget-desktop-thumb-radius-min": widget(107, 61, (100, 50, 40, 40), desktop_payload(
        (40, 90000), vbar=bar_desc(thickness=6), thumb_radius=0x80000000), style=0x10000),
    # The start scene's picture button given a 16-bit border and the largest
    # outline: its outline shows when the target's tap toggles it.
    "widget-buttonext-outline-max-tapped": update(54, buttonext_payload(
        0xFFFF, 0xFFE0A020, 0xFFFFFF, (0, 0, 20, 14), outline=0xFF00FF,
        outline_width=0x7FFFFFFF, outline_alpha=255)) + wait(40),
    # Ordinary widget scenes.
    "widget-commands": repeated(COMMAND, [
        command(54, 2, 1, 200), command(53, 4, 1, 100), command(52, 2, 1, 300),
        command(54, 4, 1, 100), command(54, 0x10000, 128, 200), command(60, 0x1000000, 2),
        command(56, 1, 128, 200)]) +
        wait(300) + repeated(COMMAND, [command(65, 0x10000), command(53, 4, 0, 100)]) + wait(100),
    "widget-payload-updates": update(50, rect_payload(58, 0xFF, 0xFF00, 7, border=3, shape=2,
                                                      ring=2)) +
        update(51, rect_payload(41, 0xFF00FF, radius=6, border=3)) +
        update(53, round_payload([round_layer(0xFF808080, r=4, e=1)],
                                 [round_layer(0xFFFF0000, r=4), round_layer(0x80FFFFFF, r=4, e=2)],
                                 [round_layer(0xFF00FF00, r=6)], margins=(2, 2, 2, 2))) +
        update(54, buttonext_payload(5, 0x8020A060, 0x00FF00, (2, 2, 16, 10), outline=0xFF,
                                     outline_width=3, outline_alpha=128)) +
        update(55, toolbar_payload(8, [(0xFF, 0x80, 0xFFFFFF, 0x202020)] * 3)) +
        update(56, desktop_payload((36, 120), vbar=bar_desc(thickness=6, outer=1),
                                   thumb_radius=3, thumb=0xFF00FFFF, track=0x800000FF)) +
        update(59, drag_handle_payload(2, 0xFF0000FF, 0xFF00FF00)) +
        update(60, spinner_payload(9, 2)) +
        update(64, wait_dots_payload(0xFF, 0xFF00, rise=300, pause=100, dots=4, size=5)) +
        update(65, drawpad_payload(0x00FFFF, 4)) +
        image_data(54, 5, png_plain(8, 8, (0, 255, 0, 255))) +
        wait(300),
    "widget-image-restretch": image_add(1291, png_plain(12, 20, (0, 0, 255, 160)),
                                        stretch=(2, 6)) +
        image_add(1300, png_plain(16, 16, (255, 255, 0, 255)), stretch=(5, 5)) +
        update(52, button_payload((1291, 1300, 1291))) + wait(60) +
        repeated(RECT0, [set_rect(52, (84, 2, 40, 10)), set_rect(54, (138, 2, 18, 20)),
                         set_rect(56, (122, 30, 30, 20)), set_rect(65, (120, 80, 16, 16))]) +
        wait(100),
    "widget-more-kinds": tree(APPEND_TREE, [
        (0, Record(110, 47, (2, 40, 30, 20), payload=rect_payload(47, 0xFF, radius=6, shape=3))),
        (0, Record(111, 69, (34, 40, 30, 20), payload=rect_payload(
            69, 0xFF00, 0xFF, radius=6, border=2, shape=1, alpha0=200, alpha1=60))),
        (0, Record(112, 23, (66, 40, 20, 14), payload=toolbar_payload(
            23, [(0x40, 0x80, 0xFF, 0)] * 3, alphas=[(128, 255), (255, 128), (60, 60)]))),
        (0, Record(113, 31, (88, 40, 20, 14), payload=toolbar_payload(
            31, [(0x4040, 0x8080, 0xFFFF, 0)] * 3, additive=5))),
        (0, Record(114, 45, (2, 62, 30, 30), payload=wait_rings_payload(0xFFFFFF, diameter=24))),
        (0, Record(115, 18, (34, 62, 20, 20), payload=colour3(0xFF8000) + u32(0))),
        (0, Record(116, 15, (56, 62, 20, 20))),
        (0, Record(117, 53, (78, 62, 20, 14), payload=button_payload((1291, 1291, 1291),
                                                                     extra=i16(2, 2, 2, 2))))]) +
        repeated(COMMAND, [command(115, 0x10000, 36)]) + wait(400),
})


def main():
    out = os.path.join(here, "corpus", "fuzz_surfdraw")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(SEEDS), out))


if __name__ == "__main__":
    main()
