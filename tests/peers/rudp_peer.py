#!/usr/bin/python3
"""The controller's end of the reliable-UDP link, written from the wire
protocol alone (it shares no code with the client).

Datagrams (integers little-endian):
  6 ping, 7 pong, 8 BYE, 22 PARAMS (six u32), 23 PARAMS ACK,
  128 data: u16 sequence, payload
  129 data: u16 sequence, payload, u16 acknowledged sequence
  130 acknowledgements: 1 to 8 u16 sequence numbers when sent; any number
      ((length - 1) / 2) taken when received
Sequence numbers run modulo the largest multiple of the slot count not above
32767; both ends start at 0.

The peer binds 127.0.0.1, prints "PORT <n>", learns the client's address from
the first datagram and then:
  --send N     sends N bytes (random.Random(seed)), prints "TXHASH <md5>"
               at the start and "TXDONE" once every frame is acknowledged;
  --expect N   prints "RXHASH <md5>" once N bytes arrived in order;
  --mode       normal | silent (answers PARAMS, then never answers anything) |
               ignore-params (never answers PARAMS) | hostile (mixes malformed,
               stale, out-of-window and invalid packets into the stream) |
               params (sends its own PARAMS after the client's and prints
               "PARAMSACK" when answered);
  --ping MS    pings every MS ms and prints "PONGMAX <ms>" at the end;
  --bye-after-tx  sends BYE once TXDONE.
Every received BYE prints "BYE"; end of standard input or a BYE ends the
peer, which then prints "END rx=<bytes> tx=<bytes> retx=<count>".
"""
import argparse
import hashlib
import random
import select
import socket
import struct
import sys
import time

DEFAULT_PARAMS = (509, 24, 8, 24, 4, 384)


def now_ms():
    return time.monotonic() * 1000.0


class Peer:
    def __init__(self, args):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        self.client = None
        self.set_params(DEFAULT_PARAMS)
        self.rnd = random.Random(args.seed)
        self.data = self.rnd.randbytes(args.send) if args.send else b""
        self.tx_offset = 0
        self.rx_hash = hashlib.md5()
        self.rx_bytes = 0
        self.rx_reported = False
        self.tx_done_reported = False
        self.retransmissions = 0
        self.pending_acks = []
        self.ack_first = 0.0
        self.ping_sent = {}
        self.pong_max = 0.0
        self.next_ping = 0.0
        self.params_acked = False
        self.sent_frames = 0
        self.hostile_done = False
        self.params_sent_at = None
        self.started = False

    def out(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def set_params(self, params):
        self.params = params
        self.payload = params[0]
        self.slots = params[5]
        self.modulus = 32767 // self.slots * self.slots
        self.limit = params[1] + 1  # frames in flight before waiting
        # Send side: seq -> [frame, last transmission, attempts]
        self.unacked = {}
        self.order = []
        self.next_seq = 0
        # Receive side: seq -> payload, waiting for its turn
        self.rx_store = {}
        self.rx_next = 0

    def send(self, data):
        if self.client is not None:
            try:
                self.sock.sendto(data, self.client)
            except OSError:
                pass

    # --- receiving ---
    def on_datagram(self, data, src):
        if self.client is None:
            self.client = src
        if src != self.client or not data:
            return
        t = data[0]
        if t == 22 and len(data) >= 25:
            params = struct.unpack_from("<6I", data, 1)
            if self.args.mode == "ignore-params":
                return
            self.set_params(params)
            self.send(b"\x17")
            self.started = True
            if self.args.mode == "params":
                self.params_sent_at = now_ms()
                self.send(b"\x16" + struct.pack("<6I", *params))
        elif t == 23:
            if self.args.mode == "params" and not self.params_acked:
                self.params_acked = True
                self.out("PARAMSACK")
        elif self.args.mode in ("silent", "ignore-params"):
            return
        elif t == 6:
            self.send(b"\x07")
        elif t == 7:
            if self.ping_sent:
                sent = min(self.ping_sent.values())
                self.pong_max = max(self.pong_max, now_ms() - sent)
                self.ping_sent.clear()
        elif t == 8:
            self.out("BYE")
            self.finish()
        elif t == 130:
            # (length - 1) / 2 numbers, however many; a stray odd byte is ignored.
            for (s,) in struct.iter_unpack("<H", data[1:1 + (len(data) - 1) // 2 * 2]):
                self.acked(s)
        elif t in (128, 129):
            if t == 129:
                if len(data) < 5:
                    return
                self.acked(struct.unpack_from("<H", data, len(data) - 2)[0])
                data = data[:-2]
            if len(data) < 3:
                return
            self.on_frame(struct.unpack_from("<H", data, 1)[0], data[3:])

    def acked(self, s):
        if s in self.unacked:
            del self.unacked[s]

    def on_frame(self, s, payload):
        if s >= self.modulus or len(payload) > self.payload:
            return
        ahead = (s - self.rx_next) % self.modulus
        if ahead >= self.slots - 1:
            behind = (self.rx_next - s) % self.modulus
            if 0 < behind <= self.modulus // 2:
                self.queue_ack(s)  # already delivered; our ack was lost
            return
        if s not in self.rx_store:
            self.rx_store[s] = payload
        self.queue_ack(s)
        while self.rx_next in self.rx_store:
            p = self.rx_store.pop(self.rx_next)
            self.rx_hash.update(p)
            self.rx_bytes += len(p)
            self.rx_next = (self.rx_next + 1) % self.modulus
        if self.args.expect and self.rx_bytes >= self.args.expect and not self.rx_reported:
            self.rx_reported = True
            self.out("RXHASH " + self.rx_hash.hexdigest())

    def queue_ack(self, s):
        if not self.pending_acks:
            self.ack_first = now_ms()
        self.pending_acks.append(s)
        if len(self.pending_acks) == 8:
            self.flush_acks()

    def flush_acks(self):
        if self.pending_acks:
            self.send(b"\x82" + b"".join(struct.pack("<H", s) for s in self.pending_acks))
            self.pending_acks = []

    # --- sending ---
    def frame(self, s, payload):
        return b"\x80" + struct.pack("<H", s) + payload

    def pump(self):
        if not self.started or self.args.mode in ("silent", "ignore-params"):
            return
        t = now_ms()
        if self.args.mode == "hostile" and not self.hostile_done:
            self.hostile_burst()
        while len(self.unacked) < self.limit and self.tx_offset < len(self.data):
            payload = self.data[self.tx_offset:self.tx_offset + self.payload]
            self.tx_offset += len(payload)
            s = self.next_seq
            self.next_seq = (s + 1) % self.modulus
            f = self.frame(s, payload)
            self.unacked[s] = [f, t, 1]
            self.send(f)
            self.sent_frames += 1
            if self.args.mode == "hostile" and self.sent_frames % 40 == 0:
                self.hostile_inline(s)
        for s, entry in list(self.unacked.items()):
            rto = min(60.0 * (2 ** (entry[2] - 1)), 1000.0)
            if t - entry[1] > rto:
                if entry[2] >= 40:
                    self.out("GIVEUP")
                    self.finish(1)
                entry[1] = t
                entry[2] += 1
                self.retransmissions += 1
                self.send(entry[0])
        if self.tx_offset >= len(self.data) and not self.unacked and not self.tx_done_reported:
            if self.args.send:
                self.tx_done_reported = True
                self.out("TXDONE")
                if self.args.bye_after_tx:
                    self.send(b"\x08")

    def hostile_burst(self):
        self.hostile_done = True
        bad = [
            b"\x80", b"\x80\x00", b"\x81\x00\x00\x05",  # shorter than headers
            self.frame(0, b"L" * (self.payload + 1)),  # longer than a slot
            self.frame(self.modulus + 5, b"M"),  # beyond the modulus
            self.frame(self.modulus // 4, b"F" * 16),  # beyond the window
            b"\x82", b"\x82\x00",  # acknowledge nothing
            b"\x82" + struct.pack("<H", self.modulus + 1) * 9,  # beyond the modulus
            b"\x82" + struct.pack("<H", 4000),  # acknowledges nothing sent
            b"\x16" + struct.pack("<6I", 100000, 24, 8, 24, 4, 384),  # invalid PARAMS
            b"\x16" + struct.pack("<6I", 509, 24, 8, 24, 4, 0),
            b"\x16\x01\x02",
            b"\x00", b"\x05abc", b"\x09", b"\xc8" * 30, b"\x83\x00\x00",
        ]
        for b in bad:
            self.send(b)

    def hostile_inline(self, s):
        # A stale copy of an old frame with other bytes, and a frame far
        # beyond the window: neither may reach the reader. The far one stays
        # out of reach however long the proxy holds it back; one just past the
        # window edge could become a legitimate next frame, which no receiver
        # can tell from the real one.
        old = (s - 3 * self.slots // 2) % self.modulus
        self.send(self.frame(old, b"S" * 32))
        self.send(self.frame((s + self.modulus // 4) % self.modulus, b"F" * 8))

    def finish(self, rc=0):
        self.flush_acks()
        if self.args.ping:
            self.out("PONGMAX %d" % int(self.pong_max))
        self.out("END rx=%d tx=%d retx=%d" % (self.rx_bytes, self.tx_offset, self.retransmissions))
        sys.exit(rc)

    def run(self):
        self.out("PORT %d" % self.sock.getsockname()[1])
        if self.args.send:
            self.out("TXHASH " + hashlib.md5(self.data).hexdigest())
        stdin = sys.stdin.fileno()
        while True:
            r, _, _ = select.select([self.sock, stdin], [], [], 0.005)
            if stdin in r:
                if not sys.stdin.readline():
                    self.finish()
            if self.sock in r:
                for _ in range(64):
                    try:
                        data, src = self.sock.recvfrom(4096, socket.MSG_DONTWAIT)
                    except BlockingIOError:
                        break
                    self.on_datagram(data, src)
            t = now_ms()
            if self.pending_acks and t - self.ack_first >= 5:
                self.flush_acks()
            if self.args.ping and self.started and self.client and t >= self.next_ping:
                self.next_ping = t + self.args.ping
                if not self.ping_sent:
                    self.ping_sent[0] = t
                self.send(b"\x06")
            self.pump()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--send", type=int, default=0)
    ap.add_argument("--expect", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--mode", default="normal")
    ap.add_argument("--ping", type=float, default=0)
    ap.add_argument("--bye-after-tx", action="store_true")
    Peer(ap.parse_args()).run()


if __name__ == "__main__":
    main()
