#!/usr/bin/python3
"""A viewer that receives this machine's camera and microphone, written from
the packet formats: 12-byte headers (0x80, payload type 101 Opus, 6 raw PCM
or 110 VP8, big-endian sequence number and millisecond timestamp, FF FF 00
00), VP8 fragment headers (little-endian picture number, length, offset,
flags; bit 0 last fragment), 16-byte zero hellos, and 16-byte quality
reports it sends (0xFF, rate, highest sequence, loss, little-endian).

Prints "PORT n" once bound to 127.0.0.1, then one line per event:
  HELLO                        a 16-byte zero datagram
  PKT <pt> <seq> <ts> <len>    a media packet with a well-formed header
  BAD <why>                    anything else, or a sequence number out of turn
  OPUS <hex>                   the payload of an Opus packet
  FRAME <picture> <bytes>      a VP8 frame whose fragments all arrived
Commands on standard input:
  send <port> <hex>            a datagram to 127.0.0.1:port
  report <port> <rate> <highest> <loss>
  ivf <path> <width> <height>  writes the complete VP8 frames as an IVF file,
                               then prints "IVF <frames>"
  sync                         prints "SYNC"
"""

import os
import select
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib import CommandInput, emit, udp_socket  # noqa: E402

HEADER_TAIL = b"\xff\xff\x00\x00"


class Viewer:
    def __init__(self):
        self.sock = udp_socket("127.0.0.1")
        self.next_seq = {}
        self.fragments = {}  # picture -> {offset: bytes}, total length
        self.frames = []

    def datagram(self, d):
        if len(d) == 16 and d == bytes(16):
            emit("HELLO")
            return
        if len(d) < 12 or d[0] != 0x80 or d[8:12] != HEADER_TAIL:
            emit("BAD header", d[:12].hex())
            return
        pt = d[1]
        seq, ts = struct.unpack(">HI", d[2:8])
        if pt not in (101, 6, 110):
            emit("BAD type", pt)
            return
        want = self.next_seq.get(pt)
        if want is not None and seq != want:
            emit("BAD sequence", pt, seq, "after", (want - 1) % 65535)
        self.next_seq[pt] = 0 if seq >= 65534 else seq + 1
        emit("PKT", pt, seq, ts, len(d))
        body = d[12:]
        if pt == 101:
            emit("OPUS", body.hex())
        elif pt == 110:
            self.fragment(body)

    def fragment(self, body):
        if len(body) < 12:
            emit("BAD fragment", len(body))
            return
        picture, length, offset, flags = struct.unpack("<HHIB", body[:9])
        data = body[12:]
        if length != len(data) or body[9:12] != b"\x00\x00\x00":
            emit("BAD fragment", picture, length, len(data))
            return
        parts, total = self.fragments.get(picture, ({}, None))
        parts[offset] = data
        if flags & 1:
            total = offset + length
        self.fragments[picture] = (parts, total)
        if total is not None and sum(len(p) for p in parts.values()) == total:
            frame = b"".join(parts[o] for o in sorted(parts))
            if len(frame) == total:
                self.frames.append(frame)
                emit("FRAME", picture, total)
            del self.fragments[picture]

    def write_ivf(self, path, width, height):
        with open(path, "wb") as f:
            f.write(b"DKIF" + struct.pack("<HHIHHIIII", 0, 32, 0x30385056, width, height,
                                           30, 1, len(self.frames), 0))
            for i, frame in enumerate(self.frames):
                f.write(struct.pack("<IQ", len(frame), i))
                f.write(frame)
        emit("IVF", len(self.frames))

    def command(self, words):
        if words[0] == "send":
            self.sock.sendto(bytes.fromhex(words[2]), ("127.0.0.1", int(words[1])))
        elif words[0] == "report":
            rate, highest, loss = (int(w) for w in words[2:5])
            d = b"\xff" + struct.pack("<III", rate, highest, loss) + b"\x00\x00\x00"
            self.sock.sendto(d, ("127.0.0.1", int(words[1])))
        elif words[0] == "ivf":
            self.write_ivf(words[1], int(words[2]), int(words[3]))
        elif words[0] == "sync":
            emit("SYNC", *words[1:])
        else:
            emit("BAD command", words[0])


def main():
    v = Viewer()
    emit("PORT", v.sock.getsockname()[1])
    commands = CommandInput(v.command)
    stdin = sys.stdin.fileno()
    while True:
        ready, _, _ = select.select([v.sock, stdin], [], [])
        if v.sock in ready:
            # Every datagram that has arrived is taken before a command, so
            # a command sees all that was sent before it.
            while True:
                try:
                    d, _ = v.sock.recvfrom(65536, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    break
                v.datagram(d)
        if stdin in ready and not commands.feed(stdin):
            return


if __name__ == "__main__":
    main()
