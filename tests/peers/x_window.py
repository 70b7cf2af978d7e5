#!/usr/bin/python3
"""A plain X window that takes WM_DELETE_WINDOW, as a program's window does
(python3-xlib), and reports the client messages it receives.

Usage: x_window.py   (DISPLAY names the server)
Prints "WINDOW <id>" once the window is mapped, then "MESSAGE <type> <data0>"
(atom names) for each client message. "sync <n>" on its input makes a round
trip first, so every message the server carried out before it is printed,
then "SYNC <n>". Ends when its input closes."""
import select
import sys

from Xlib import X, display


def main():
    d = display.Display()
    screen = d.screen()
    win = screen.root.create_window(0, 0, 64, 64, 0, screen.root_depth)
    win.set_wm_protocols([d.intern_atom("WM_DELETE_WINDOW")])
    win.map()
    d.sync()
    print("WINDOW", win.id, flush=True)
    while True:
        report(d)
        ready, _, _ = select.select([d.fileno(), sys.stdin], [], [])
        if sys.stdin not in ready:
            continue
        line = sys.stdin.readline()
        if not line:
            return 0
        words = line.split()
        if words[:1] == ["sync"]:
            d.sync()
            report(d)
            print("SYNC", *words[1:], flush=True)


def report(d):
    while d.pending_events():
        e = d.next_event()
        if e.type == X.ClientMessage:
            print("MESSAGE", d.get_atom_name(e.client_type),
                  d.get_atom_name(e.data[1][0]), flush=True)


if __name__ == "__main__":
    sys.exit(main())
