#!/usr/bin/python3
"""Pings a window the way a window manager does to tell a busy client from a
hung one (python3-xlib): a WM_PROTOCOLS client message carrying
_NET_WM_PING, the ping's timestamp and the window; a client that runs its
event loop sends the message back to the root window, timestamp unchanged.

Usage: wm_ping.py <window-id> <time-out-ms> [<count> [<interval-ms>]]
(DISPLAY names the server)
Sends <count> pings (1 unless told), each once the one before was answered
(and, with an interval, that many milliseconds after the answer), and
prints "PONG <milliseconds>" for each answer, or "NOANSWER" (and stops)
when one has none within the time-out. Prints "ERROR ..." when the window
does not take _NET_WM_PING."""
import select
import sys
import time

from Xlib import X, display, protocol


def server_time(d, clock):
    """A timestamp of the server's clock: the time of a property change on
    our own window (there is no request that reads the clock)."""
    atom = d.intern_atom("_OVRA_WM_PING_CLOCK")
    clock.change_property(atom, atom, 8, b"")
    while True:
        e = d.next_event()
        if e.type == X.PropertyNotify and e.window.id == clock.id and e.atom == atom:
            return e.time


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.stderr.write(__doc__)
        return 2
    window_id = int(sys.argv[1], 0)
    timeout = int(sys.argv[2]) / 1000.0
    count = int(sys.argv[3]) if len(sys.argv) >= 4 else 1
    interval = int(sys.argv[4]) / 1000.0 if len(sys.argv) == 5 else 0.0
    d = display.Display()
    root = d.screen().root
    win = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    ping = d.intern_atom("_NET_WM_PING")
    if ping not in (win.get_wm_protocols() or []):
        print("ERROR no _NET_WM_PING", flush=True)
        return 1
    # The client answers to the root window with SubstructureNotify and
    # SubstructureRedirect; the first one reaches any client that selects it.
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    clock = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent,
                               event_mask=X.PropertyChangeMask)
    last = 0
    for i in range(count):
        if i and interval:
            time.sleep(interval)
        # Each ping its own timestamp, so a late answer to one is never
        # taken for the next's.
        stamp = max(server_time(d, clock), last + 1) & 0xFFFFFFFF
        last = stamp
        event = protocol.event.ClientMessage(window=win, client_type=protocols,
                                             data=(32, [ping, stamp, window_id, 0, 0]))
        win.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        sent = time.monotonic()
        if not wait_answer(d, root, protocols, ping, stamp, window_id, sent + timeout):
            print("NOANSWER", flush=True)
            return 0
        print("PONG", int((time.monotonic() - sent) * 1000), flush=True)
    return 0


def wait_answer(d, root, protocols, ping, stamp, window_id, deadline):
    while True:
        while d.pending_events():
            e = d.next_event()
            if (e.type == X.ClientMessage and e.window.id == root.id
                    and e.client_type == protocols and e.data[0] == 32
                    and e.data[1][0] == ping and e.data[1][1] == stamp
                    and e.data[1][2] == window_id):
                return True
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        select.select([d.fileno()], [], [], left)


if __name__ == "__main__":
    sys.exit(main())
