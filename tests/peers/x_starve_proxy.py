#!/usr/bin/python3
"""A loopback TCP proxy in front of an X server that lets the server run late
once a client has sent an event: the moment the client's SendEvent request
passes, the server process is stopped (SIGSTOP, waited for), and it goes on
only when the client asks for something more (its next request) or has hung
up (then after the proxy passed the hang-up on). A loaded machine does this
to a short-lived tool by chance; here it happens every time.

Usage: x_starve_proxy.py <display-number> <server-pid>
Prints "LISTEN <n>" (DISPLAY=127.0.0.1:<n> reaches the proxy), then, for its
one connection, "STOPPED" when it stopped the server and "DONE" at the end.
The requests are read from the core protocol: the set-up block (12 bytes and
the two padded authorisation strings), then requests of 4-byte units whose
length is in bytes 2-3, or, when that is 0, in the next 4 (BIG-REQUESTS)."""
import os
import select
import signal
import socket
import struct
import sys
import time

SEND_EVENT = 25


def pad4(n):
    return (n + 3) & ~3


class RequestReader:
    """Splits the client's byte stream into the set-up block and requests."""

    def __init__(self):
        self.buf = b""
        self.order = None

    def feed(self, data):
        """The opcodes of the requests that this data completes."""
        self.buf += data
        opcodes = []
        while True:
            if self.order is None:
                if len(self.buf) < 12:
                    return opcodes
                self.order = "<" if self.buf[0:1] == b"l" else ">"
                n, d = struct.unpack(self.order + "HH", self.buf[6:10])
                size = 12 + pad4(n) + pad4(d)
                if len(self.buf) < size:
                    self.order = None
                    return opcodes
                self.buf = self.buf[size:]
                continue
            if len(self.buf) < 4:
                return opcodes
            units = struct.unpack(self.order + "H", self.buf[2:4])[0]
            if units == 0:
                if len(self.buf) < 8:
                    return opcodes
                units = struct.unpack(self.order + "I", self.buf[4:8])[0]
            size = units * 4
            if size < 4 or len(self.buf) < size:
                return opcodes
            opcodes.append(self.buf[0])
            self.buf = self.buf[size:]


def state_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def stop(pid):
    os.kill(pid, signal.SIGSTOP)
    while state_of(pid) not in ("T", "t"):
        time.sleep(0.001)


def listener():
    for n in range(100, 400):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", 6000 + n))
        except OSError:
            s.close()
            continue
        s.listen(1)
        return s, n
    raise SystemExit("no free display port")


def main():
    display_number, pid = int(sys.argv[1]), int(sys.argv[2])
    lst, n = listener()
    print("LISTEN", n, flush=True)
    client, _ = lst.accept()
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.connect("/tmp/.X11-unix/X%d" % display_number)
    reader = RequestReader()
    stopped = False
    done = False
    try:
        while True:
            ready, _, _ = select.select([client, server], [], [])
            if server in ready:
                data = server.recv(65536)
                if not data:
                    break
                client.sendall(data)
            if client in ready:
                data = client.recv(65536)
                if not data:
                    # The hang-up reaches the server while it is stopped.
                    server.shutdown(socket.SHUT_RDWR)
                    server.close()
                    break
                opcodes = reader.feed(data)
                if stopped:
                    # A further request: the client waits for the server.
                    os.kill(pid, signal.SIGCONT)
                    stopped = False
                if not done and SEND_EVENT in opcodes:
                    done = True
                    # Requests behind the event in the same write wait for an
                    # answer: the server then runs at once.
                    if opcodes[-1] == SEND_EVENT:
                        stop(pid)
                        stopped = True
                        print("STOPPED", flush=True)
                server.sendall(data)
    finally:
        if stopped:
            os.kill(pid, signal.SIGCONT)
    print("DONE", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
