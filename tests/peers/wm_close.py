#!/usr/bin/python3
"""Asks a window to close the way a window manager does: a WM_PROTOCOLS
client message carrying WM_DELETE_WINDOW (python3-xlib).

Usage: wm_close.py <window-id>   (DISPLAY names the server)
Prints SENT once the server has sent the message on, or ERROR when the
window does not take WM_DELETE_WINDOW."""
import sys

from Xlib import X, display, protocol


def main():
    d = display.Display()
    win = d.create_resource_object("window", int(sys.argv[1], 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    taken = win.get_wm_protocols() or []
    if delete not in taken:
        print("ERROR no WM_DELETE_WINDOW", flush=True)
        return 1
    event = protocol.event.ClientMessage(window=win, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    win.send_event(event, event_mask=X.NoEventMask)
    # A round trip before going: the server reads a client's requests and
    # its hang-up in one wake, and when both come together it drops the
    # requests (a loaded Xvfb would then never deliver the close). Once the
    # reply is here the message has been sent on.
    d.sync()
    print("SENT", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
