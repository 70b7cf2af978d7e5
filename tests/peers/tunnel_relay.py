#!/usr/bin/python3
"""A relay server for device tunnels and status queries, and a discovery
server, on loopback; written from the wire protocol (it never imports client
code).

UDP (one socket) answers
  MAPPING QUERY (10)    with the source address seen and the list checksum
  LIST QUERY (17)       a list of one entry: this server ("relay0")
  STATUS QUERY (149)    as scripted by "status"
  SESSION FIND (12)     as scripted by "sfind"
  TUNNEL REQUEST (43)   as scripted by "tunnel"
TCP session port: the client sends the 4-byte session id of a TUNNEL SESSION;
the server then connects to the device named in the request (loopback only)
and copies bytes both ways. Discovery port: TCP, one 18003 request answered
by 18004 as scripted by "disco".

Events (stdout): RELAY <udp> <tcp> <disco>, REQ <type> <len> <name-hex|->,
TUNNEL <name-hex> <device-host> <device-port>, PIPE <sid> <device-port>,
REFUSED <sid> <why>, DISCO <name-hex> <name-hex>, SYNC <token>.
Commands (stdin): status online <host> <port> <nat> <version> | status offline
| status silent | status junk; sfind session <sid> <port> | sfind nack |
sfind silent; tunnel session | tunnel low | tunnel nack | tunnel silent |
tunnel delay <ms> | tunnel delayonce <ms>; disco found <address> | disco notfound | disco wrongid |
disco silent; sync <token>.
"""
import selectors
import socket
import struct
import sys
import threading
import time

from peerlib import CommandInput, tcp_listener, udp_socket
from relay_sim import list_checksum

lock = threading.Lock()


def emit(*parts):
    with lock:
        sys.stdout.write(" ".join(str(p) for p in parts) + "\n")
        sys.stdout.flush()


def block(host, port):
    return b"\0\x02" + struct.pack(">H", port) + socket.inet_aton(host) + b"\0" * 8


def put_string(text):
    raw = text.encode("latin-1")
    return struct.pack("<I", len(raw)) + raw + b"\0" * (-len(raw) % 4)


def frame(msg_id, payload):
    return struct.pack("<HHI", 0, msg_id, len(payload)) + payload


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (dst, src):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Relay:
    def __init__(self, host):
        self.host = host
        self.udp = udp_socket(host)
        self.spare = udp_socket(host)
        self.tcp = tcp_listener(host, 16)
        self.disco = tcp_listener(host, 4)
        self.status = ["offline"]
        self.sfind = ["nack"]
        self.tunnel = ["session"]
        self.disco_mode = ["notfound"]
        self.sessions = {}
        self.next_sid = 0x5000
        self.timers = []
        self.running = True
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.udp, selectors.EVENT_READ, self.on_udp)
        self.sel.register(self.tcp, selectors.EVENT_READ, self.on_session)
        self.sel.register(self.disco, selectors.EVENT_READ, self.on_disco)
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, self.on_stdin)
        self.commands = CommandInput(self.command)

    # --- UDP ------------------------------------------------------------
    def on_udp(self, sock):
        data, src = sock.recvfrom(4096)
        if not data:
            return
        t = data[0]
        name = data[1:65].rstrip(b"\0").hex() or "-" if len(data) >= 65 else "-"
        emit("REQ", t, len(data), name)
        if t == 17 and len(data) >= 4:
            if data[1] == 0:
                sock.sendto(b"\x12" + bytes(4) + struct.pack("<I", 1), src)
            elif data[1] == 1:
                port = self.udp.getsockname()[1]
                sock.sendto(b"\x12" + b"relay0".ljust(64, b"\0") + self.host.encode().ljust(128, b"\0")
                            + struct.pack("<H", port), src)
        elif t == 10 and len(data) >= 5:
            served = [("relay0", self.host, self.udp.getsockname()[1])]
            sock.sendto(b"\x0b" + block(*src) + struct.pack("<I", list_checksum(served)), src)
        elif t == 149 and len(data) == 65:
            m = self.status
            if m[0] == "online":
                ans = (b"\x96" + block(m[1], int(m[2])) + struct.pack("<III", int(m[3]), 0, int(m[4], 0)))
                sock.sendto(ans, src)
            elif m[0] == "offline":
                sock.sendto(b"\x97", src)
            elif m[0] == "junk":
                self.spare.sendto(b"\x96" + bytes(28), src)  # wrong source
                sock.sendto(b"\x0b" + bytes(20), src)  # a type not asked for
                sock.sendto(b"\x97", src)
        elif t == 12 and len(data) == 65:
            m = self.sfind
            if m[0] == "session":
                sock.sendto(b"\x0d" + struct.pack("<IH", int(m[1], 0), int(m[2])), src)
            elif m[0] == "nack":
                sock.sendto(b"\x04", src)
        elif t == 43 and len(data) == 81:
            dev_port = struct.unpack(">H", data[67:69])[0]
            dev_host = socket.inet_ntoa(data[69:73])
            emit("TUNNEL", data[1:65].rstrip(b"\0").hex() or "-", dev_host, dev_port)
            m = self.tunnel
            if m[0] in ("session", "delay", "delayonce"):
                self.next_sid += 1
                sid = self.next_sid
                self.sessions[sid] = (dev_host, dev_port)
                ans = b"," + struct.pack("<II", sid, self.tcp.getsockname()[1])
                delay = int(m[1]) / 1000.0 if m[0] != "session" else 0
                self.timers.append((time.monotonic() + delay, ans, src))
                if m[0] == "delayonce":
                    self.tunnel = ["session"]
            elif m[0] == "low":
                sock.sendto(b"\x10", src)
            elif m[0] == "nack":
                sock.sendto(b"\x04", src)

    # --- TCP ------------------------------------------------------------
    def on_session(self, sock):
        conn, _ = sock.accept()
        threading.Thread(target=self.session, args=(conn,), daemon=True).start()

    def session(self, conn):
        head = recv_exact(conn, 4)
        if head is None:
            conn.close()
            return
        sid = struct.unpack("<I", head)[0]
        dev = self.sessions.get(sid)
        if dev is None or not dev[0].startswith("127."):
            emit("REFUSED", sid, "unknown" if dev is None else "not-loopback")
            conn.close()
            return
        try:
            out = socket.create_connection(dev, timeout=5)
            out.settimeout(None)
        except OSError:
            emit("REFUSED", sid, "connect")
            conn.close()
            return
        emit("PIPE", sid, dev[1])
        threading.Thread(target=pump, args=(conn, out), daemon=True).start()
        threading.Thread(target=pump, args=(out, conn), daemon=True).start()

    def on_disco(self, sock):
        conn, _ = sock.accept()
        threading.Thread(target=self.disco_session, args=(conn, list(self.disco_mode)),
                         daemon=True).start()

    def disco_session(self, conn, mode):
        head = recv_exact(conn, 8)
        if head is None:
            conn.close()
            return
        _, msg_id, length = struct.unpack("<HHI", head)
        body = recv_exact(conn, length) if length < 4096 else None
        names = []
        pos = 0
        while body is not None and pos + 4 <= len(body) and len(names) < 2:
            n = struct.unpack_from("<I", body, pos)[0]
            names.append(body[pos + 4:pos + 4 + n].hex() or "-")
            pos += 4 + n + (-n % 4)
        emit("DISCO", msg_id, *names)
        if mode[0] == "silent":
            time.sleep(5)
        elif mode[0] in ("found", "notfound", "wrongid"):
            found = 1 if mode[0] != "notfound" else 0
            addr = mode[1] if len(mode) > 1 else "0.0.0.0"
            payload = bytes([found, 0]) + put_string(addr) + struct.pack("<HBB", 2198, 1, 0)
            conn.sendall(frame(18005 if mode[0] == "wrongid" else 18004, payload))
        conn.close()

    # --- commands -------------------------------------------------------
    def command(self, w):
        if w[0] == "status":
            self.status = w[1:]
        elif w[0] == "sfind":
            self.sfind = w[1:]
        elif w[0] == "tunnel":
            self.tunnel = w[1:]
        elif w[0] == "disco":
            self.disco_mode = w[1:]
        elif w[0] == "sync":
            emit("SYNC", w[1])
        else:
            emit("ERROR", w[0])

    def on_stdin(self, fd):
        if not self.commands.feed(fd):
            self.running = False

    def run(self):
        emit("RELAY", self.udp.getsockname()[1], self.tcp.getsockname()[1],
             self.disco.getsockname()[1])
        while self.running:
            for key, _ in self.sel.select(0.02):
                key.data(key.fileobj)
            now = time.monotonic()
            due = [t for t in self.timers if t[0] <= now]
            self.timers = [t for t in self.timers if t[0] > now]
            for _, ans, src in due:
                self.udp.sendto(ans, src)


if __name__ == "__main__":
    Relay(sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1").run()
