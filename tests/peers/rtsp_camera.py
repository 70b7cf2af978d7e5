#!/usr/bin/python3
"""A scripted RTSP camera on loopback, written from RFC 2326 (RTSP), RFC 2617
(Basic and Digest authentication), RFC 3550 (RTP, RTCP), RFC 6184 (H.264),
RFC 2435 (JPEG) and RFC 3551 (PCMU, PCMA, L16); VP8 goes out in the
client's own fragment form (12-byte fragment header after the RTP header).

  rtsp_camera.py [--auth none|basic|digest|both] [--strict] [--user U]
                 [--password P] [--media KIND[:FILE]] [--mtu N] [--pps N]
                 [--content-base] [--rtcp-interval N] [--sr-ms N] [options]

Prints "PORT <n>" once listening on 127.0.0.1 and "RTPPORT <n>", the UDP
port its RTP leaves from (RTCP: n + 1). For every request it prints
"REQ <method> <uri>" and "RAW <hex of the request bytes>"; authentication
outcomes "AUTH ok|bad|none <method>"; "SETUP <transport> <client rtp port>";
"PLAYING", "TEARDOWN", "RR <hex>" for each RTCP packet it receives.

Media kinds: pattern (default: payload = u32 packet index + bytes i & 0xFF),
h264:FILE (Annex B), jpeg:FILE[,FILE...], vp8:FILE (IVF), pcmu:FILE,
pcma:FILE, l16:FILE (raw big-endian 16-bit mono, 20 ms per packet at
--l16-rate, default 44100), opus:FILE (Ogg Opus).

Commands on standard input: "sync N" -> "SYNC N"; "loss F", "reorder F",
"dup F" (seeded fractions); "padding 0|1", "csrc 0|1", "ext 0|1" (header
forms); "empty 0|1" (packets without payload: the bare 12-byte header); "oversize N" (the next packet carries N payload bytes); "garbage N"
(N bytes of noise into the TCP stream); "rtcp" (a sender report now); "pause",
"resume"; "count N" (send exactly N more packets, then pause); "foreign"
(one datagram to the client's RTP port from a socket that is not the
camera's); "via FRONT BACK" (announce FRONT as the server port and send RTP
to BACK: a proxy in between); "silence" (answer nothing more); "close"
(drop the connection). End of input ends the camera.

With --stamp K it prints "SENT <index> <seconds>" whenever packet K of the
media goes out (seconds on Python's time.monotonic, i.e. CLOCK_MONOTONIC).

With --packetize OUT it serves nothing: the media's packets go to the file OUT
(each a u32 big-endian length and the RTP packet) and the program ends.
"""
import argparse
import base64
import hashlib
import os
import random
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib import emit, CommandInput  # noqa: E402


# --- media sources: lists of (payload, marker, timestamp step) ------------------

def annexb_nals(data):
    out, i, n = [], 0, len(data)
    starts = []
    while i + 3 <= n:
        if data[i:i + 3] == b"\x00\x00\x01":
            starts.append(i + 3)
            i += 3
        else:
            i += 1
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else n
        nal = data[s:e]
        while nal.endswith(b"\x00") and k + 1 < len(starts):
            nal = nal[:-1]
        if nal:
            out.append(nal)
    return out


def h264_packets(data, mtu):
    nals = annexb_nals(data)
    pkts = []
    i = 0
    while i < len(nals):
        nal = nals[i]
        t = nal[0] & 0x1F
        # Parameter sets and SEI travel together in STAP-A packets (RFC 6184
        # 5.7.1) as far as they fit; a unit too large goes alone.
        if t in (6, 7, 8):
            group = []
            while i < len(nals) and (nals[i][0] & 0x1F) in (6, 7, 8):
                group.append(nals[i])
                i += 1
            batch = []
            for g in group + [None]:
                size = 1 + sum(2 + len(b) for b in batch)
                if g is not None and size + 2 + len(g) <= mtu:
                    batch.append(g)
                    continue
                if len(batch) > 1:
                    nri = max(b[0] & 0x60 for b in batch)
                    pkts.append((bytes([nri | 24]) + b"".join(
                        struct.pack(">H", len(b)) + b for b in batch), 0, 0))
                elif batch:
                    pkts.append((batch[0], 0, 0))
                batch = []
                if g is not None:
                    if 1 + 2 + len(g) <= mtu:
                        batch = [g]
                    else:
                        pkts.extend(h264_single_or_fu(g, mtu, 0))
            continue
        vcl = t in (1, 5)
        pkts.extend(h264_single_or_fu(nal, mtu, 1 if vcl else 0))
        if vcl:
            pkts[-1] = (pkts[-1][0], 1, 3600)
        i += 1
    return pkts


def h264_single_or_fu(nal, mtu, marker_last):
    if len(nal) <= mtu:
        return [(nal, 0, 0)]
    hdr = nal[0]
    ind = (hdr & 0xE0) | 28
    rest = nal[1:]
    chunk = mtu - 2
    out = []
    for off in range(0, len(rest), chunk):
        piece = rest[off:off + chunk]
        s = 0x80 if off == 0 else 0
        e = 0x40 if off + chunk >= len(rest) else 0
        out.append((bytes([ind, s | e | (hdr & 0x1F)]) + piece, 0, 0))
    return out


def jpeg_parse(data):
    """Width, height, RFC 2435 type, quantisation tables, restart interval and
    the entropy-coded scan of a baseline JFIF file."""
    i = 2
    qt = {}
    width = height = 0
    typ = 1
    dri = 0
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            raise ValueError("bad marker")
        m = data[i + 1]
        ln = struct.unpack(">H", data[i + 2:i + 4])[0]
        seg = data[i + 4:i + 2 + ln]
        if m == 0xDB:
            j = 0
            while j < len(seg):
                pq, tq = seg[j] >> 4, seg[j] & 15
                size = 128 if pq else 64
                qt[tq] = seg[j + 1:j + 1 + size]
                j += 1 + size
        elif m == 0xC0:
            height, width = struct.unpack(">HH", seg[1:5])
            h0v0 = seg[7]
            typ = 1 if (h0v0 & 0x0F) == 2 else 0
        elif m == 0xDD:
            dri = struct.unpack(">H", seg[:2])[0]
        elif m == 0xDA:
            scan = data[i + 2 + ln:]
            if scan.endswith(b"\xff\xd9"):
                scan = scan[:-2]
            tables = b"".join(qt[k] for k in sorted(qt))
            return width, height, typ, tables, dri, scan
        i += 2 + ln
    raise ValueError("no scan")


def jpeg_packets(files, mtu):
    pkts = []
    for f in files:
        width, height, typ, tables, dri, scan = jpeg_parse(open(f, "rb").read())
        off = 0
        while off < len(scan) or off == 0:
            t = typ + (64 if dri else 0)
            head = struct.pack(">B", 0) + struct.pack(">I", off)[1:] + bytes(
                [t, 255, (width + 7) // 8, (height + 7) // 8])
            if dri:
                head += struct.pack(">HH", dri, 0xFFFF)
            if off == 0:
                head += bytes([0, 0]) + struct.pack(">H", len(tables)) + tables
            room = max(mtu - len(head), 1)
            piece = scan[off:off + room]
            off += len(piece)
            last = off >= len(scan)
            pkts.append((head + piece, 1 if last else 0, 3600 if last else 0))
            if last:
                break
    return pkts


def vp8_packets(data):
    # IVF: 32-byte file header, then frames of (u32 size, u64 pts, bytes).
    hlen = struct.unpack("<H", data[6:8])[0]
    i = hlen
    pkts = []
    pic = 0
    while i + 12 <= len(data):
        size = struct.unpack("<I", data[i:i + 4])[0]
        frame = data[i + 12:i + 12 + size]
        i += 12 + size
        for off in range(0, len(frame), 1288):
            piece = frame[off:off + 1288]
            last = off + 1288 >= len(frame)
            head = struct.pack("<HHIB", pic & 0xFFFF, len(piece), off, 1 if last else 0) + b"\0\0\0"
            pkts.append((head + piece, 1 if last else 0, 40 if last else 0))
        pic += 1
    return pkts


def ogg_opus_packets(data):
    packets, cur, i = [], b"", 0
    while i + 27 <= len(data) and data[i:i + 4] == b"OggS":
        nseg = data[i + 26]
        lace = data[i + 27:i + 27 + nseg]
        j = i + 27 + nseg
        for l in lace:
            cur += data[j:j + l]
            j += l
            if l < 255:
                packets.append(cur)
                cur = b""
        i = j
    return [(p, 0, 960) for p in packets[2:]]


def pcm_packets(data, chunk, step):
    return [(data[o:o + chunk], 0, step) for o in range(0, len(data), chunk)]


PAYLOAD_TYPES = {"pattern": 96, "h264": 96, "jpeg": 26, "vp8": 110, "pcmu": 0, "pcma": 8,
                 "l16": 11, "opus": 97}
SDP_MEDIA = {"pattern": ("video", "96 X-PATTERN/90000"), "h264": ("video", "96 H264/90000"),
             "jpeg": ("video", "26 JPEG/90000"), "vp8": ("video", "110 VP8/90000"),
             "pcmu": ("audio", "0 PCMU/8000"), "pcma": ("audio", "8 PCMA/8000"),
             "l16": ("audio", "11 L16/44100/1"), "opus": ("audio", "97 opus/48000/2")}


def load_media(spec, mtu, size, l16_rate=44100):
    kind, _, arg = spec.partition(":")
    if kind == "pattern":
        return kind, None
    if kind == "jpeg":
        return kind, jpeg_packets(arg.split(","), mtu)
    data = open(arg, "rb").read()
    if kind == "h264":
        return kind, h264_packets(data, mtu)
    if kind == "vp8":
        return kind, vp8_packets(data)
    if kind == "opus":
        return kind, ogg_opus_packets(data)
    if kind in ("pcmu", "pcma"):
        return kind, pcm_packets(data, 160, 160)
    if kind == "l16":
        return kind, pcm_packets(data, l16_rate // 50 * 2, l16_rate // 50)
    raise ValueError(kind)


def rtp_packet(payload, marker, pt, seq, ts, ssrc, csrc=False, ext=False, padding=False):
    first = 0x80
    extra = b""
    if csrc:
        first |= 2
        extra += struct.pack(">II", 0x11111111, 0x22222222)
    if ext:
        first |= 0x10
        extra += struct.pack(">HH", 0xBEDE, 1) + b"\x01\x02\x03\x04"
    pad = b""
    if padding:
        first |= 0x20
        pad = b"\0\0\0\x04"
    hdr = struct.pack(">BBHII", first, (0x80 if marker else 0) | pt, seq, ts, ssrc)
    return hdr + extra + payload + pad


def packetize(a):
    """Writes the media's RTP packets (u32 big-endian length + packet) to a
    file instead of serving them; --loss drops a seeded fraction, --first-seq
    sets the first sequence number."""
    rnd = random.Random(a.seed)
    kind, packets = load_media(a.media, a.mtu, a.size)
    seq, ts = a.first_seq & 0xFFFF, 0
    with open(a.packetize, "wb") as f:
        for payload, marker, step in packets:
            pkt = rtp_packet(payload, marker, PAYLOAD_TYPES[kind], seq, ts, 0x0BADCAFE)
            seq = (seq + 1) & 0xFFFF
            ts = (ts + step) & 0xFFFFFFFF
            if rnd.random() < a.loss:
                continue
            f.write(struct.pack(">I", len(pkt)) + pkt)


# --- the camera --------------------------------------------------------------------

class Camera:
    def __init__(self, a):
        self.a = a
        self.rnd = random.Random(a.seed)
        self.kind, self.packets = load_media(a.media, a.mtu, a.size, a.l16_rate)
        self.pt = PAYLOAD_TYPES[self.kind]
        if self.kind == "l16" and a.l16_rate != 44100:
            self.pt = 96  # 11 is 44.1 kHz mono only (RFC 3551); other rates are dynamic
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.inbuf = b""
        self.session = "4F565241" if not a.no_session else None
        self.nonce = "%032x" % self.rnd.getrandbits(128)
        self.playing = False
        self.paused = False
        self.remaining = None
        self.tcp = True
        self.channel = 0
        self.client_rtp = None
        self.rtp_sock = self.rtcp_sock = None
        self.open_udp()
        self.seq = self.rnd.randrange(65536)
        self.ts = self.rnd.getrandbits(32)
        self.ssrc = 0x0BADCAFE
        self.index = 0
        self.next_send = 0.0
        self.next_sr = 0.0
        self.held = []
        self.loss = a.loss
        self.reorder = a.reorder
        self.dup = a.dup
        self.padding = self.csrc = self.ext = self.empty = False
        self.oversize = 0
        self.silent = False
        self.sent = 0

    # Replies ------------------------------------------------------------------
    def reply(self, cseq, status, headers=(), body=b""):
        if self.silent or self.conn is None:
            return
        text = "RTSP/1.0 %s\r\nCSeq: %s\r\n" % (status, cseq)
        for h in headers:
            text += h + "\r\n"
        if body:
            text += "Content-Length: %d\r\n" % len(body)
        text += "\r\n"
        self.conn.sendall(text.encode() + body)

    def challenge(self):
        out = []
        if self.a.auth in ("digest", "both"):
            out.append('WWW-Authenticate: Digest realm="%s", nonce="%s"' % (self.a.realm, self.nonce))
        if self.a.auth in ("basic", "both"):
            out.append('WWW-Authenticate: Basic realm="%s"' % self.a.realm)
        if self.a.no_challenge:
            out = []
        return out

    def check_auth(self, method, uri, headers):
        if self.a.auth == "none":
            return True
        value = headers.get("authorization")
        if value is None:
            emit("AUTH", "none", method)
            return False
        ok = False
        if value.startswith("Basic ") and self.a.auth in ("basic", "both"):
            want = base64.b64encode(("%s:%s" % (self.a.user, self.a.password)).encode()).decode()
            ok = value[6:].strip() == want
        elif value.startswith("Digest ") and self.a.auth in ("digest", "both"):
            params = {}
            for part in value[7:].split(","):
                k, _, v = part.strip().partition("=")
                params[k] = v.strip('"')
            h = lambda s: hashlib.md5(s.encode()).hexdigest()  # noqa: E731
            ha1 = h("%s:%s:%s" % (self.a.user, self.a.realm, self.a.password))
            ha2 = h("%s:%s" % (method, params.get("uri", "")))
            want = h("%s:%s:%s" % (ha1, self.nonce, ha2))
            ok = (params.get("username") == self.a.user and params.get("realm") == self.a.realm
                  and params.get("nonce") == self.nonce and params.get("response") == want)
            if ok and self.a.strict and params.get("uri") != uri:
                emit("AUTH", "uri", method, params.get("uri"))
                ok = False
        if ok and self.a.second_401:
            ok = False
        emit("AUTH", "ok" if ok else "bad", method)
        return ok

    def handle(self, raw):
        emit("RAW", raw.hex())
        head = raw.decode("latin-1")
        lines = head.split("\r\n")
        method, uri = lines[0].split(" ")[:2]
        emit("REQ", method, uri)
        headers = {}
        for l in lines[1:]:
            if ":" in l:
                k, _, v = l.partition(":")
                headers.setdefault(k.strip().lower(), v.strip())
        cseq = headers.get("cseq", "0")
        if method in self.a.silent_on:
            return
        if not self.check_auth(method, uri, headers):
            status = "400 Bad Request" if self.a.bad_request else "401 Unauthorized"
            self.reply(cseq, status, self.challenge())
            return
        base = "rtsp://127.0.0.1:%d/cam/" % self.port
        if method == "OPTIONS":
            self.reply(cseq, "200 OK", ["Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"])
        elif method == "DESCRIBE":
            media, rtpmap = SDP_MEDIA[self.kind]
            if self.kind == "l16":
                rtpmap = "%s L16/%d/1" % ("11" if self.a.l16_rate == 44100 else "96", self.a.l16_rate)
            sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\n"
                   "m=%s 0 RTP/AVP %s\r\na=rtpmap:%s\r\na=control:track1\r\n"
                   % (media, rtpmap.split()[0], rtpmap))
            if self.a.long_body:
                sdp += "a=x-fill:" + "x" * self.a.long_body + "\r\n"
            hdrs = ["Content-Type: application/sdp"]
            if self.a.content_base:
                hdrs.append("Content-Base: " + base)
            self.reply(cseq, "200 OK", hdrs, sdp.encode())
        elif method == "SETUP":
            if self.a.service_unavailable:
                self.reply(cseq, "503 Service Unavailable")
                return
            t = headers.get("transport", "")
            hdrs = []
            if self.session:
                hdrs.append("Session: %s;timeout=60" % self.session)
            if "TCP" in t:
                self.tcp = True
                ch = self.a.channel
                emit("SETUP", "tcp", 0)
                hdrs.append("Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d" % (ch, ch + 1))
                self.channel = ch
            else:
                self.tcp = False
                cp = t.split("client_port=")[1].split(";")[0]
                self.client_rtp = int(cp.split("-")[0])
                sp = self.rtp_sock.getsockname()[1]
                announce = self.a.udp_via_front or sp
                emit("SETUP", "udp", self.client_rtp)
                hdrs.append("Transport: RTP/AVP;unicast;client_port=%s;server_port=%d-%d"
                            % (cp, announce, announce + 1))
            self.reply(cseq, "200 OK", hdrs)
        elif method == "PLAY":
            hdrs = ["Session: %s" % self.session] if self.session else []
            hdrs.append("RTP-Info: url=%strack1;seq=%d;rtptime=%d" % (base, self.seq, self.ts))
            if self.a.rtcp_interval is not None:
                hdrs.append("RTCP-Interval: %d" % self.a.rtcp_interval)
            self.reply(cseq, "200 OK", hdrs)
            self.playing = True
            self.next_send = time.monotonic()
            self.next_sr = time.monotonic()
            emit("PLAYING")
        elif method == "TEARDOWN":
            self.reply(cseq, "200 OK")
            self.playing = False
            emit("TEARDOWN")
        else:
            self.reply(cseq, "501 Not Implemented")

    def open_udp(self):
        # An even port and its successor, as RTP and RTCP want them.
        for _ in range(100):
            a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            a.bind(("127.0.0.1", 0))
            p = a.getsockname()[1]
            if p % 2:
                a.close()
                continue
            b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                b.bind(("127.0.0.1", p + 1))
            except OSError:
                a.close()
                b.close()
                continue
            self.rtp_sock, self.rtcp_sock = a, b
            return
        raise RuntimeError("no port pair")

    # Media -------------------------------------------------------------------------
    def next_payload(self):
        if self.packets is None:
            n = self.oversize or self.a.size
            body = struct.pack(">I", self.index) + bytes((self.index + k) & 0xFF for k in range(max(n - 4, 0)))
            return body, 1, 3000
        p = self.packets[self.index % len(self.packets)]
        if self.empty:
            return b"", p[1], p[2]
        if self.oversize:
            return p[0] + b"\0" * max(self.oversize - len(p[0]), 0), p[1], p[2]
        return p

    def rtp(self, payload, marker):
        return rtp_packet(payload, marker, self.pt, self.seq, self.ts, self.ssrc,
                          self.csrc, self.ext, self.padding)

    def send_packet(self):
        if (self.a.stamp >= 0 and self.packets
                and self.index % len(self.packets) == self.a.stamp):
            emit("SENT", self.index, "%.6f" % time.monotonic())
        payload, marker, step = self.next_payload()
        self.oversize = 0
        pkt = self.rtp(payload, marker)
        self.seq = (self.seq + 1) & 0xFFFF
        self.ts = (self.ts + step) & 0xFFFFFFFF
        self.index += 1
        if self.rnd.random() < self.loss:
            return
        copies = 2 if self.rnd.random() < self.dup else 1
        out = [pkt] * copies
        if self.rnd.random() < self.reorder:
            self.held.extend(out)
            return
        for p in out + self.held:
            self.emit_media(p, 0)
        self.held = []

    def emit_media(self, pkt, rtcp):
        if self.tcp:
            if self.conn is not None:
                self.conn.sendall(struct.pack(">cBH", b"$", self.channel + rtcp, len(pkt)) + pkt)
        else:
            sock = self.rtcp_sock if rtcp else self.rtp_sock
            port = self.client_rtp + rtcp
            if self.a.udp_via_back and not rtcp:
                port = self.a.udp_via_back
            sock.sendto(pkt, ("127.0.0.1", port))
        self.sent += 1

    def sender_report(self):
        now = time.time() + 2208988800
        ntp = (int(now) << 32) | int((now % 1) * (1 << 32))
        sr = struct.pack(">BBHIQIII", 0x80, 200, 6, self.ssrc, ntp, self.ts, self.sent, 0)
        self.emit_media(sr, 1)

    def tick(self):
        now = time.monotonic()
        if not self.playing or self.paused:
            return
        if self.a.sr_ms and now >= self.next_sr:
            self.sender_report()
            self.next_sr = now + self.a.sr_ms / 1000.0
        while now >= self.next_send and not self.paused:
            self.send_packet()
            if self.remaining is not None:
                self.remaining -= 1
                if self.remaining <= 0:
                    self.paused = True
                    self.remaining = None
            self.next_send += 1.0 / self.a.pps

    # Commands ----------------------------------------------------------------------
    def command(self, w):
        c = w[0]
        if c == "sync":
            emit("SYNC", w[1])
        elif c in ("loss", "reorder", "dup"):
            setattr(self, c, float(w[1]))
        elif c in ("padding", "csrc", "ext", "empty"):
            setattr(self, c, w[1] == "1")
        elif c == "oversize":
            self.oversize = int(w[1])
        elif c == "garbage":
            if self.conn is not None:
                self.conn.sendall(bytes(self.rnd.randrange(256) for _ in range(int(w[1]))).replace(b"$", b"#"))
        elif c == "rtcp":
            self.sender_report()
        elif c == "pause":
            self.paused = True
        elif c == "resume":
            self.paused = False
            self.next_send = time.monotonic()
        elif c == "count":
            self.remaining = int(w[1])
            self.paused = False
            self.next_send = time.monotonic()
        elif c == "foreign":
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            s.sendto(self.rtp(b"FOREIGN!", 0), ("127.0.0.1", self.client_rtp))
            s.close()
        elif c == "via":
            self.a.udp_via_front, self.a.udp_via_back = int(w[1]), int(w[2])
        elif c == "silence":
            self.silent = True
        elif c == "close":
            if self.conn is not None:
                self.conn.close()
                self.conn = None
        emit("DONE", c)

    def run(self):
        emit("PORT", self.port)
        emit("RTPPORT", self.rtp_sock.getsockname()[1])
        cmds = CommandInput(self.command)
        stdin = sys.stdin.fileno()
        while True:
            socks = [self.listener, stdin]
            if self.conn is not None:
                socks.append(self.conn)
            if self.rtcp_sock is not None:
                socks.append(self.rtcp_sock)
            wait = 0.2
            if self.playing and not self.paused:
                wait = max(0.0, min(wait, self.next_send - time.monotonic()))
            r, _, _ = select.select(socks, [], [], wait)
            for s in r:
                if s is stdin:
                    if not cmds.feed(stdin):
                        return
                elif s is self.listener:
                    c, _ = self.listener.accept()
                    if self.conn is not None:
                        self.conn.close()
                    self.conn = c
                    self.inbuf = b""
                    emit("CONNECT")
                elif s is self.rtcp_sock:
                    data, _ = self.rtcp_sock.recvfrom(4096)
                    emit("RR", data.hex())
                else:
                    data = self.conn.recv(65536)
                    if not data:
                        self.conn.close()
                        self.conn = None
                        self.playing = False
                        emit("DISCONNECT")
                        continue
                    self.inbuf += data
                    self.drain()
            self.tick()

    def drain(self):
        while True:
            if self.inbuf.startswith(b"$") and len(self.inbuf) >= 4:
                n = struct.unpack(">H", self.inbuf[2:4])[0]
                if len(self.inbuf) < 4 + n:
                    return
                emit("RR", self.inbuf[4:4 + n].hex())
                self.inbuf = self.inbuf[4 + n:]
                continue
            end = self.inbuf.find(b"\r\n\r\n")
            if end < 0:
                return
            raw, self.inbuf = self.inbuf[:end + 4], self.inbuf[end + 4:]
            self.handle(raw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--auth", default="none", choices=["none", "basic", "digest", "both"])
    ap.add_argument("--strict", action="store_true")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--realm", default="camera")
    ap.add_argument("--second-401", action="store_true")
    ap.add_argument("--no-challenge", action="store_true")
    ap.add_argument("--bad-request", action="store_true")
    ap.add_argument("--media", default="pattern")
    ap.add_argument("--mtu", type=int, default=1400)
    ap.add_argument("--size", type=int, default=200)
    ap.add_argument("--pps", type=float, default=50.0)
    ap.add_argument("--l16-rate", type=int, default=44100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--loss", type=float, default=0.0)
    ap.add_argument("--reorder", type=float, default=0.0)
    ap.add_argument("--dup", type=float, default=0.0)
    ap.add_argument("--content-base", action="store_true")
    ap.add_argument("--rtcp-interval", type=int)
    ap.add_argument("--sr-ms", type=int, default=0)
    ap.add_argument("--channel", type=int, default=0)
    ap.add_argument("--no-session", action="store_true")
    ap.add_argument("--service-unavailable", action="store_true")
    ap.add_argument("--long-body", type=int, default=0)
    ap.add_argument("--silent-on", default="")
    ap.add_argument("--udp-via-front", type=int, default=0)
    ap.add_argument("--udp-via-back", type=int, default=0)
    ap.add_argument("--packetize", default="")
    ap.add_argument("--first-seq", type=int, default=0)
    ap.add_argument("--stamp", type=int, default=-1)
    a = ap.parse_args()
    if a.packetize:
        packetize(a)
        return
    a.silent_on = set(a.silent_on.split(",")) if a.silent_on else set()
    Camera(a).run()


if __name__ == "__main__":
    main()
