#!/usr/bin/python3
"""The relay's end of relay streams: TCP listeners on loopback that read the
client's controller-message frames and send scripted ones back. Written from
the wire protocol (8-byte header: u16 handle, u16 id, u32 payload length,
little-endian), never from client code.

Prints "PORT <i> <port>" for each of --listeners listeners. Connections are
numbered in accept order from 0.

Events: ACCEPT <c> <listener>; HEAD <c> <hex of the first 88 bytes>;
CONNECT <c> <mode> <second word> <stream-id hex>; READY <c>;
DATA <c> <n> <md5 of the n bytes>; BAD <c> <why>; FLOW <c> <count>;
MSG <c> <id> <length> <payload hex>; EOF <c>; SYNC <token>.
Commands: data <c> <hex> | flow <c> <count> | raw <c> <hex> |
msg <c> <id> <payload hex> | ready <c> | close <c> | sync <token>.
"""
import argparse
import hashlib
import selectors
import struct
import sys

from peerlib import CommandInput, emit, tcp_listener


def frame(msg_id, payload):
    return struct.pack("<HHI", 0, msg_id, len(payload)) + payload


class Conn:
    def __init__(self, index, sock):
        self.index = index
        self.sock = sock
        self.buf = b""
        self.head = b""

    def feed(self, data):
        if self.head is not None:
            self.head += data
            if len(self.head) >= 88:
                emit("HEAD", self.index, self.head[:88].hex())
                self.head = None
        self.buf += data
        while len(self.buf) >= 8:
            _, msg_id, length = struct.unpack_from("<HHI", self.buf)
            if len(self.buf) < 8 + length:
                return
            payload = self.buf[8:8 + length]
            self.buf = self.buf[8 + length:]
            self.message(msg_id, payload)

    def message(self, msg_id, p):
        c = self.index
        if msg_id == 10003:
            if len(p) != 72:
                emit("BAD", c, "connect-length", len(p))
                return
            mode, zero = struct.unpack_from("<II", p)
            emit("CONNECT", c, mode, zero, p[8:72].hex())
        elif msg_id == 20245:
            emit("READY", c) if not p else emit("BAD", c, "ready-payload")
        elif msg_id == 20125:
            if len(p) < 4:
                emit("BAD", c, "data-short")
                return
            n = struct.unpack_from("<I", p)[0]
            if len(p) != 4 + n + (-n % 4):
                emit("BAD", c, "data-length", n, len(p))
            elif any(p[4 + n:]):
                emit("BAD", c, "padding")
            else:
                emit("DATA", c, n, hashlib.md5(p[4:4 + n]).hexdigest())
        elif msg_id == 21224:
            if len(p) != 4:
                emit("BAD", c, "flow-length")
            else:
                emit("FLOW", c, struct.unpack("<I", p)[0])
        else:
            emit("MSG", c, msg_id, len(p), p.hex() or "-")


class Relay:
    def __init__(self, count):
        self.sel = selectors.DefaultSelector()
        self.listeners = []
        for i in range(count):
            s = tcp_listener("127.0.0.1", 16)
            self.listeners.append(s)
            self.sel.register(s, selectors.EVENT_READ, ("listen", i))
        self.conns = []
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, ("stdin", None))
        self.commands = CommandInput(self.command)
        self.running = True

    def command(self, w):
        op = w[0]
        if op == "sync":
            emit("SYNC", w[1])
            return
        conn = self.conns[int(w[1])]
        if op == "data":
            d = bytes.fromhex(w[2]) if len(w) > 2 else b""
            out = frame(20125, struct.pack("<I", len(d)) + d + b"\0" * (-len(d) % 4))
        elif op == "flow":
            out = frame(21224, struct.pack("<I", int(w[2])))
        elif op == "raw":
            out = bytes.fromhex(w[2])
        elif op == "msg":
            out = frame(int(w[2]), bytes.fromhex(w[3]) if len(w) > 3 else b"")
        elif op == "ready":
            out = frame(20245, b"")
        elif op == "close":
            try:
                self.sel.unregister(conn.sock)
            except (KeyError, ValueError):
                pass
            conn.sock.close()
            return
        else:
            emit("ERROR", op)
            return
        try:
            conn.sock.sendall(out)
        except OSError as e:
            emit("SENDFAIL", conn.index, e.errno)

    def run(self):
        for i, s in enumerate(self.listeners):
            emit("PORT", i, s.getsockname()[1])
        while self.running:
            for key, _ in self.sel.select(0.5):
                kind, extra = key.data
                if kind == "listen":
                    sock, _ = key.fileobj.accept()
                    conn = Conn(len(self.conns), sock)
                    self.conns.append(conn)
                    emit("ACCEPT", conn.index, extra)
                    self.sel.register(sock, selectors.EVENT_READ, ("conn", conn))
                elif kind == "conn":
                    try:
                        data = extra.sock.recv(262144)
                    except OSError:
                        data = b""
                    if not data:
                        self.sel.unregister(extra.sock)
                        extra.sock.close()
                        emit("EOF", extra.index)
                    else:
                        extra.feed(data)
                else:
                    if not self.commands.feed(key.fileobj):
                        self.running = False
                        break


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--listeners", type=int, default=1)
    Relay(p.parse_args().listeners).run()
