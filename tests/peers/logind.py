#!/usr/bin/python3
"""A stand-in for logind on a private bus, written from logind's D-Bus
interface: it owns org.freedesktop.login1 and emits
org.freedesktop.login1.Manager.PrepareForSleep(b) from
/org/freedesktop/login1 when told.

Usage: logind.py <bus-address>
Events (stdout): READY <unique-name>, SENT <what> <0|1>, ERROR <text>
Commands (stdin):
  sleep 1|0       emit as the owner of the name
  imposter 1|0    emit the same signal from a second connection that does not
                  own the name (a subscriber that names logind as sender must
                  not see it)
  quit
"""
import sys

import dbus
import dbus.bus
import dbus.lowlevel

NAME = "org.freedesktop.login1"


def emit(conn, value):
    msg = dbus.lowlevel.SignalMessage("/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep")
    msg.append(dbus.Boolean(value))
    conn.send_message(msg)
    conn.flush()


def main():
    address = sys.argv[1]
    owner = dbus.bus.BusConnection(address)
    if owner.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
            dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("ERROR name not owned", flush=True)
        return 1
    imposter = dbus.bus.BusConnection(address)
    print("READY %s" % owner.get_unique_name(), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] in ("sleep", "imposter") and len(words) == 2 and words[1] in ("0", "1"):
            emit(owner if words[0] == "sleep" else imposter, words[1] == "1")
            print("SENT %s %s" % (words[0], words[1]), flush=True)
        else:
            print("ERROR %s" % line.strip(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
