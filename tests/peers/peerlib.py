"""What every scripted peer shares: its event lines on standard output and its
command lines on standard input. Peers import this as a sibling module; it
never imports client code."""

import os
import socket
import sys


def emit(*parts):
    sys.stdout.write(" ".join(str(p) for p in parts) + "\n")
    sys.stdout.flush()


def udp_socket(host, family=socket.AF_INET):
    """A datagram socket bound to an ephemeral port of `host`."""
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.bind((host, 0))
    return s


def tcp_listener(host, backlog, family=socket.AF_INET):
    """A listening stream socket on an ephemeral port of `host`."""
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(backlog)
    return s



def drain(sock, handle):
    """Runs handle(sock) for each datagram already queued on sock: a peer
    calls it before its sync answer, so the test sees every datagram sent
    before its sync.

    A selector must hand a readable socket to drain too, never to handle
    directly: when one select() reports both the socket and a "sync" on
    standard input, the sync's drain takes the datagram first, and a
    blocking receive for the stale readiness would wait for ever."""
    sock.setblocking(False)
    try:
        while True:
            handle(sock)
    except BlockingIOError:
        pass
    finally:
        sock.setblocking(True)

class CommandInput:
    """Standard input cut into lines of words, each handed to `run`.

    With `report`, a line whose command fails with one of `errors` is passed
    to it with the exception and the peer goes on with the next line; without,
    the failure ends the peer."""

    def __init__(self, run, report=None, errors=(ValueError, IndexError)):
        self.run = run
        self.report = report
        self.errors = errors if report else ()
        self.buf = b""

    def feed(self, fd):
        """Reads what is ready on fd and runs every complete line; False once
        the input has ended."""
        chunk = os.read(fd, 65536)
        if not chunk:
            return False
        self.buf += chunk
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            words = line.decode().split()
            if words:
                try:
                    self.run(words)
                except self.errors as e:
                    self.report(words, e)
        return True
