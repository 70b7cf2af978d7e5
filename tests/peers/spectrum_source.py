#!/usr/bin/python3
"""A spectrum source on loopback, written from the row format.

The client asks for rows with a datagram of 10 zero bytes and repeats the
request every 5000 ms. A row is one datagram: byte 0 (not read by the
client), byte 1 the value count n, then n u32 little-endian values from
byte 2 (unaligned). Rows go to the address the last request came from. A
second socket on another port plays a stranger that sends rows the client
must not take. The test steers it through standard input and reads its
events from standard output, one per line. It never imports client code
and only ever binds and sends inside 127.0.0.0/8.

Events (stdout):
  LISTEN <port> <stranger-port>     at start
  REQ <length> <hex> <from-port>    a datagram arrived at the source
  SYNC <token>                      every earlier command and queued datagram is done
  ERROR <text>                      a command could not be carried out

Commands (stdin):
  row <n> [value ...]   a row with count byte n and the values given (there
                        may be fewer or more values than n; values are
                        decimal or 0x hex, u32)
  raw <hex>             the bytes as they stand ("-" for none)
  stranger <n> [value ...]   a row sent from the stranger's socket
  burst <rows> <n>      rows 1..rows at once, row j with n values all j
  sync <token>
  quit
"""

import argparse
import ipaddress
import os
import selectors
import struct
import sys

from peerlib import CommandInput, drain, emit, udp_socket

LOOPBACK = ipaddress.ip_network("127.0.0.0/8")
# Byte 0 of a row is not read by the client: a marker that is not 0 shows
# that nothing depends on it.
UNREAD_BYTE = 0xA5


def row_bytes(words):
    count = int(words[0], 0)
    if not 0 <= count <= 255:
        raise ValueError("count outside 0..255")
    values = [int(w, 0) & 0xFFFFFFFF for w in words[1:]]
    return bytes([UNREAD_BYTE, count]) + b"".join(struct.pack("<I", v) for v in values)


class Source:
    def __init__(self, host):
        if ipaddress.ip_address(host) not in LOOPBACK:
            raise SystemExit("spectrum_source.py: %s is not a loopback address" % host)
        self.sock = udp_socket(host)
        self.stranger = udp_socket(host)
        self.client = None
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.sock, selectors.EVENT_READ,
                          lambda sock: drain(sock, self.on_datagram))
        os.set_blocking(sys.stdin.fileno(), False)
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, self.on_stdin)
        self.commands = CommandInput(self.command,
                                     lambda w, e: emit("ERROR", str(e).replace(" ", "_")))
        self.running = True
        emit("LISTEN", self.sock.getsockname()[1], self.stranger.getsockname()[1])

    def on_datagram(self, sock):
        data, source = sock.recvfrom(65536)
        self.client = source
        emit("REQ", len(data), data.hex() or "-", source[1])

    def send(self, sock, data):
        if self.client is None:
            raise ValueError("no request yet")
        sock.sendto(data, self.client)

    def on_stdin(self, fd):
        if not self.commands.feed(fd):
            self.running = False

    def command(self, w):
        if w[0] == "row":
            self.send(self.sock, row_bytes(w[1:]))
        elif w[0] == "raw":
            self.send(self.sock, b"" if w[1] == "-" else bytes.fromhex(w[1]))
        elif w[0] == "stranger":
            self.send(self.stranger, row_bytes(w[1:]))
        elif w[0] == "burst":
            n = w[2]
            for j in range(1, int(w[1]) + 1):
                self.send(self.sock, row_bytes([n] + [str(j)] * int(n)))
        elif w[0] == "sync":
            drain(self.sock, self.on_datagram)
            emit("SYNC", w[1])
        elif w[0] == "quit":
            self.running = False
        else:
            raise ValueError("unknown command " + w[0])

    def run(self):
        while self.running:
            for key, _ in self.sel.select():
                key.data(key.fileobj)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    Source(args.host).run()


if __name__ == "__main__":
    main()
