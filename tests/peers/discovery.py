#!/usr/bin/python3
"""Controllers answering local discovery, written from the wire protocol.

One UDP socket bound to a loopback broadcast address receives the 8-byte
requests {u32 type, u32 0} (little-endian); every controller configured at that
moment answers each request, in the order they were added, from a second
socket: request 18503 with its 180-byte record of type 18504, request 1 with
the 40-byte record of type 2. The test steers it through standard input and
reads its events from standard output, one per line. It never imports client
code and only ever binds and sends inside 127.0.0.0/8.

Events (stdout):
  LISTEN <port>                  at start
  REQ <type> <length> <port>     a datagram arrived (type -1 when shorter than 4
                                 bytes), from the given source port
  SYNC <token>                   every earlier command and queued request is done
  ERROR <text>                   a command could not be carried out

Commands (stdin):
  add <class> <model> <port> <name-hex> <mac-hex> <text-hex> [a.b.c.d]
        one more controller; each hex field is the field's raw bytes
        (name 28, MAC 12, text 128 at most), zero-filled to the field's size;
        "-" is an empty field; the address defaults to 127.0.0.1
  clear                          no controllers
  sync <token>
  quit
"""

import argparse
import ipaddress
import os
import selectors
import socket
import struct
import sys

from peerlib import CommandInput, drain, emit

REQUEST_PINGA, REPLY_PINGA = 1, 2
REQUEST_PING51A, REPLY_PING51A = 18503, 18504
LOOPBACK = ipaddress.ip_network("127.0.0.0/8")


def field(hex_text, size):
    data = b"" if hex_text == "-" else bytes.fromhex(hex_text)
    if len(data) > size:
        raise ValueError("field longer than %d bytes" % size)
    return data.ljust(size, b"\0")


class Controller:
    def __init__(self, cls, model, port, name, mac, text, address):
        self.head = socket.inet_aton(address) + struct.pack("<HBB", port, cls, model) + name
        self.tail = mac + text

    def reply(self, request):
        if request == REQUEST_PING51A:
            return struct.pack("<I", REPLY_PING51A) + self.head + self.tail
        if request == REQUEST_PINGA:
            return struct.pack("<I", REPLY_PINGA) + self.head
        return None


class Responder:
    def __init__(self, address, port):
        if ipaddress.ip_address(address) not in LOOPBACK:
            raise SystemExit("discovery.py: %s is not a loopback address" % address)
        self.listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listen.bind((address, port))
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.controllers = []
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.listen, selectors.EVENT_READ,
                          lambda sock: drain(sock, self.on_request))
        os.set_blocking(sys.stdin.fileno(), False)
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, self.on_stdin)
        self.commands = CommandInput(self.command, lambda w, e: emit("ERROR", str(e).replace(" ", "_")))
        self.running = True
        emit("LISTEN", self.listen.getsockname()[1])

    def on_request(self, sock):
        data, source = sock.recvfrom(4096)
        request = struct.unpack("<I", data[:4])[0] if len(data) >= 4 else -1
        emit("REQ", request, len(data), source[1])
        if len(data) != 8 or data[4:] != b"\0\0\0\0":
            return
        for c in self.controllers:
            reply = c.reply(request)
            if reply is not None:
                self.out.sendto(reply, source)

    def on_stdin(self, fd):
        if not self.commands.feed(fd):
            self.running = False

    def command(self, w):
        if w[0] == "add":
            address = w[7] if len(w) > 7 else "127.0.0.1"
            self.controllers.append(
                Controller(int(w[1], 0), int(w[2], 0), int(w[3]), field(w[4], 28), field(w[5], 12),
                           field(w[6], 128), address))
        elif w[0] == "clear":
            self.controllers = []
        elif w[0] == "sync":
            drain(self.listen, self.on_request)
            emit("SYNC", w[1])
        elif w[0] == "quit":
            self.running = False
        else:
            emit("ERROR", "unknown_command_" + w[0])

    def run(self):
        while self.running:
            for key, _ in self.sel.select():
                key.data(key.fileobj)
                if not self.running:
                    break


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--address", default="127.255.255.255")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    Responder(args.address, args.port).run()


if __name__ == "__main__":
    main()
