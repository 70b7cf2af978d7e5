#!/usr/bin/python3
"""A stand-in for the relay service and a controller registered with it,
written from the wire protocol (it never imports client code).

Relay servers: one UDP socket per --servers address (IPv4 or IPv6; port
chosen by the system) and, on the same address, a TCP session port. They answer
  MAPPING QUERY (10)      with MAPPING ANSWER (11): the source address seen
                          and the checksum of the list they serve
  FIND (2), SESSION FIND (12)
                          as scripted (see "find" below)
  LIST QUERY (17)         with LIST ANSWER (18): the served list
  STATUS QUERY (149)      the 65-byte query for a name: 0x96 (online) or
                          0x97 (offline) as scripted (see "status" below)
  RELAYED DATAGRAM (24)   type, the receiver's 16-byte address block, the
                          payload: after "forward on", the payload goes on
                          to an IPv4 receiver from the server's own
                          address, as a relay does (reported as RELAYED)
The controller end has a UDP socket (rendezvous: HELLO, then the reliable-UDP
link with PARAMS, data frames and acknowledgements) and a TCP port for direct
connections (which start with the 21-byte primer). A relayed TCP session
starts with the 4-byte session id. On all three paths the controller answers
the login (challenge 14/15, login 27/28), reports every frame (RECV) and
messages 8120 and 11, answers the session start (with --session-id) and then
sends the --tree frames, as controller.py does.
With --name the controller is registered under that name: FIND and SESSION
FIND for another name get FIND NACK, and the status query answers online for
it and offline for others (until "status" says otherwise).

Events (stdout, one per line):
  SERVER <i> <host> <udp-port> <tcp-port>    CONTROLLER <host> <udp> <tcp>
  CHECKSUM <n>                     checksum of the served list (at start and
                                   after "serve")
  REQ <i> <type> <length> <src-port> <name-hex|->   a datagram at server i
  RELAYED <i> <host>:<port> <payload-hex>   a relayed datagram passed on
  HELLO <n> <src-port>             the n-th HELLO at the controller end
  PARAMS <p0> ... <p5>             the client's window parameters
  FIRST session <server> <hex> | FIRST direct <hex>   first bytes on TCP
  RECV <handle> <id> <hex>         every complete frame from the client
  CHALLENGE | LOGIN ok|bad <why> | USER <hex-user> <hex-access> | READY
  SESSION <words> | VSESSION <words>   a session start (--viewer: the
                                   viewer's form), decoded as controller.py does
  TREE <frames>                    the --tree frames followed its answer
  BYE                              the client closed the reliable-UDP link
  END eof|reset <torn>             how a TCP client's side ended (its end of
                                   the stream or a reset) and the bytes of a
                                   frame it had begun and not finished; EOF
                                   follows
  EOF <kind>                       a TCP client went away
  SYNC <token>

Commands (stdin):
  mapping <i|all> answer|silent|wrongsrc|short|port <delta>|checksum <n>
  find <i|all> <find|sfind|both> ack|nack|session|badsession|direct|silent|
                                 wrongsrc|junk|v6|directto <host> <port>
  status <i|all> online|offline|silent|spare [<name-hex>]
                                   the answer to status queries (default
                                   offline); with a name only for that name;
                                   spare: 0x96 from another port of the
                                   server's address, which a client must
                                   not take
  controller normal|silent|wrongsrc|noparams
  tcppause on|off                  stop reading from the TCP clients (what
                                   they send waits in the sockets) or read
                                   again
  deaf on|off                      the reliable-UDP end drops the client's
                                   data frames unacknowledged (a controller
                                   that takes nothing) or takes them again
  serve <i,j,...>                  the list served and reported by checksum
  forward on|off                   pass relayed datagrams on (default off)
  raw <hex>                        bytes to the client of the newest session
  close                            end the newest session's link: BYE on the
                                   reliable-UDP link, a TCP session closed
  keepalive <seconds>              once a session has started, 20146 {1}
                                   whenever the link was quiet that long
  sync <token> | quit
"""

import argparse
import errno
import os
import selectors
import socket
import struct
import sys
import time

from peerlib import CommandInput, emit, tcp_listener, udp_socket
from controller import Reader, frame, login_response, put_string, session_start
from surfwire import script_frames

PRIMER = b"CONNECTSERVERHOST\r\n\r\n"
NAMES = {2: "find", 12: "sfind"}


def block(host, port):
    """Socket address block: length 0, family 2, port and address in network order."""
    return b"\0\x02" + struct.pack(">H", port) + socket.inet_aton(host) + b"\0" * 8


def list_checksum(entries):
    """Sum of the first 364 bytes of each stored entry: host, port, name, an
    unresolved address record and an empty key."""
    total = 0
    for name, host, port in entries:
        stored = (host.encode().ljust(128, b"\0") + struct.pack("<I", port)
                  + name.encode().ljust(64, b"\0") + bytes(136) + bytes(32))
        total += sum(stored)
    return total & 0xFFFFFFFF


class Session:
    """The controller's side of the message stream, whatever carries it."""

    def __init__(self, sim, write, close):
        self.sim = sim
        self.write_out = write
        self.close = close  # ends the carrying link from the controller's side
        self.buf = b""
        self.started = False
        self.last_write = time.monotonic()
        sim.session = self

    def write(self, data):
        self.last_write = time.monotonic()
        try:
            self.write_out(data)
        except OSError as e:
            emit("ERROR", "send", e.errno)

    def feed(self, data):
        self.buf += data
        while len(self.buf) >= 8:
            handle, msg_id, length = struct.unpack("<HHI", self.buf[:8])
            if len(self.buf) < 8 + length:
                return
            payload = self.buf[8:8 + length]
            self.buf = self.buf[8 + length:]
            emit("RECV", handle, msg_id, payload.hex())
            self.on_message(handle, msg_id, payload)

    def on_message(self, handle, msg_id, payload):
        a = self.sim.args
        if msg_id == 14:
            emit("CHALLENGE")
            self.write(frame(handle, 15, put_string(a.challenge)))
        elif msg_id == 27:
            why = self.check_login(payload)
            emit("LOGIN", "ok" if why is None else "bad", why or "")
            self.write(frame(handle, 28 if why is None else 29, b""))
        elif msg_id == 8120:
            emit("READY")
        elif msg_id == 11:
            r = Reader(payload)
            try:
                user, _ = r.string()
                access, _ = r.string()
                emit("USER", user.encode().hex() or "-", access.encode().hex() or "-")
            except ValueError:
                emit("USER", "bad")
        elif msg_id in (20000, 20002) or (a.viewer and msg_id == 20011):
            words, answer = session_start(msg_id, payload, a.viewer, a.session_id)
            emit(*words)
            if answer is not None:
                self.started = True
                self.write(frame(handle, *answer))
                for data in self.sim.tree:
                    self.write(data)
                if self.sim.tree:
                    emit("TREE", len(self.sim.tree))

    def check_login(self, payload):
        try:
            r = Reader(payload)
            if r.int() != 1596:
                return "magic"
            r.int()
            r.string()
            if r.int() != 16:
                return "length"
            if r.data_block(16) != login_response(self.sim.args.password, self.sim.args.challenge):
                return "response"
            return None
        except (ValueError, UnicodeError):
            return "format"

    def tick(self, keepalive):
        if keepalive and self.started and time.monotonic() - self.last_write >= keepalive:
            self.write(frame(0, 20146, struct.pack("<I", 1)))


class RudpEnd:
    """The controller's end of the reliable-UDP link (sequence numbers from 0,
    modulo the largest multiple of the slot count not above 32767)."""

    def __init__(self, sim, sock, peer, params):
        self.sim = sim
        self.sock = sock
        self.peer = peer
        self.payload = params[0]
        self.modulus = 32767 // params[5] * params[5]
        self.next_tx = 0
        self.unacked = {}  # seq -> [datagram, last sent]
        self.rx_next = 0
        self.rx_store = {}
        self.session = Session(sim, self.send_bytes, self.close)

    def send_bytes(self, data):
        while data:
            chunk, data = data[:self.payload], data[self.payload:]
            seq = self.next_tx
            self.next_tx = (seq + 1) % self.modulus
            dgram = b"\x80" + struct.pack("<H", seq) + chunk
            self.unacked[seq] = [dgram, time.monotonic()]
            self.sock.sendto(dgram, self.peer)

    def on_datagram(self, data):
        t = data[0]
        if self.sim.deaf and t in (128, 129):
            return
        if t == 130 and len(data) >= 3:
            for (s,) in struct.iter_unpack("<H", data[1:1 + (len(data) - 1) // 2 * 2]):
                self.unacked.pop(s, None)
        elif t in (128, 129):
            if t == 129:
                if len(data) < 5:
                    return
                self.unacked.pop(struct.unpack_from("<H", data, len(data) - 2)[0], None)
                data = data[:-2]
            if len(data) < 3:
                return
            seq = struct.unpack_from("<H", data, 1)[0]
            self.sock.sendto(b"\x82" + struct.pack("<H", seq), self.peer)
            if (seq - self.rx_next) % self.modulus < self.modulus // 2:
                self.rx_store.setdefault(seq, data[3:])
            while self.rx_next in self.rx_store:
                self.session.feed(self.rx_store.pop(self.rx_next))
                self.rx_next = (self.rx_next + 1) % self.modulus

    def close(self):
        """BYE, sent once; the peer answers nothing."""
        self.sock.sendto(b"\x08", self.peer)
        if self.sim.rudp is self:
            self.sim.rudp = None
        self.sim.forget(self.session)

    def tick(self):
        now = time.monotonic()
        for entry in self.unacked.values():
            if now - entry[1] > 0.2:
                entry[1] = now
                self.sock.sendto(entry[0], self.peer)


class Sim:
    def __init__(self, args):
        self.args = args
        self.sel = selectors.DefaultSelector()
        self.servers = []
        for i, host in enumerate(args.servers.split(",")):
            family = socket.AF_INET6 if ":" in host else socket.AF_INET
            udp = udp_socket(host, family)
            spare = udp_socket(host, family)
            tcp = tcp_listener(host, 4, family)
            srv = {"i": i, "host": host, "udp": udp, "spare": spare, "tcp": tcp,
                   "mapping": ["answer"], "find": {2: ["ack"], 12: ["ack"]}, "sid": 0x1000 + i,
                   "status": {None: "offline"}}
            if args.name is not None:
                srv["status"][args.name.encode("latin-1").hex()] = "online"
            self.servers.append(srv)
            self.sel.register(udp, selectors.EVENT_READ, (self.on_server_udp, srv))
            self.sel.register(tcp, selectors.EVENT_READ, (self.on_accept, ("session", srv)))
        # A TCP port on the first address that nothing listens on.
        probe = socket.socket(self.servers[0]["tcp"].family, socket.SOCK_STREAM)
        probe.bind((self.servers[0]["host"], 0))
        self.closed_port = probe.getsockname()[1]
        probe.close()
        chost = args.controller_host
        self.cudp = udp_socket(chost)
        self.cspare = udp_socket(chost)
        self.ctcp = tcp_listener(chost, 4)
        self.sel.register(self.cudp, selectors.EVENT_READ, (self.on_controller_udp, None))
        self.sel.register(self.ctcp, selectors.EVENT_READ, (self.on_accept, ("direct", None)))
        self.controller_mode = "normal"
        self.deaf = False
        self.tcp_clients = {}  # connection -> its state
        self.tcp_paused = False
        self.forward = False
        self.hellos = 0
        self.rudp = None
        self.served = list(range(len(self.servers)))
        self.session = None  # the newest session, for "raw" and keepalives
        self.keepalive = 0
        self.tree = script_frames(args.tree) if args.tree else []
        self.running = True
        self.commands = CommandInput(self.command, lambda w, e: emit("ERROR", "command", w[0], e),
                                     (ValueError, IndexError, KeyError))
        os.set_blocking(sys.stdin.fileno(), False)
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, (self.on_stdin, None))

    def entries(self):
        return [("relay%d" % i, self.servers[i]["host"], self.servers[i]["udp"].getsockname()[1])
                for i in self.served]

    def checksum(self):
        return list_checksum(self.entries())

    # --- relay servers ------------------------------------------------------
    def on_server_udp(self, srv, sock):
        data, src = sock.recvfrom(4096)
        if not data:
            return
        t = data[0]
        name = data[1:65].rstrip(b"\0").hex() if t in (2, 12, 149) and len(data) >= 65 else "-"
        emit("REQ", srv["i"], t, len(data), src[1], name or "-")
        if t == 10 and len(data) >= 5:
            self.answer_mapping(srv, src)
        elif t in (2, 12) and len(data) == 65:
            self.answer_find(srv, t, src, data[1:65].rstrip(b"\0"))
        elif t == 17:
            self.answer_list(srv, data, src)
        elif t == 149 and len(data) == 65:
            self.answer_status(srv, data[1:65].rstrip(b"\0").hex(), src)
        elif t == 24 and self.forward and len(data) > 17 and data[2] == 2:
            to = (socket.inet_ntoa(data[5:9]), struct.unpack(">H", data[3:5])[0])
            emit("RELAYED", srv["i"], "%s:%d" % to, data[17:].hex())
            srv["udp"].sendto(data[17:], to)

    def answer_status(self, srv, name, src):
        mode = srv["status"].get(name, srv["status"][None])
        if mode == "online":
            srv["udp"].sendto(b"\x96" + bytes(28), src)
        elif mode == "offline":
            srv["udp"].sendto(b"\x97", src)
        elif mode == "spare":
            srv["spare"].sendto(b"\x96" + bytes(28), src)

    def answer_mapping(self, srv, src):
        mode = srv["mapping"]
        if ":" in src[0]:
            return  # the address block carries IPv4 only
        port, checksum = src[1], self.checksum()
        if mode[0] == "silent":
            return
        if mode[0] == "port":
            port = (port + int(mode[1])) & 0xFFFF
        if mode[0] == "checksum":
            checksum = int(mode[1], 0)
        answer = b"\x0b" + block(src[0], port) + struct.pack("<I", checksum)
        if mode[0] == "short":
            answer = answer[:12]
        sock = srv["spare"] if mode[0] == "wrongsrc" else srv["udp"]
        sock.sendto(answer, src)

    def answer_find(self, srv, t, src, name):
        mode = srv["find"][t]
        what = mode[0]
        out = srv["udp"]
        if what == "silent":
            return
        if self.args.name is not None and name != self.args.name.encode("latin-1"):
            what = "nack"  # a name nobody registered
        if what == "nack":
            answer = b"\x04"
        elif what in ("ack", "wrongsrc", "junk"):
            answer = b"\x03" + block(*self.cudp.getsockname())
        elif what == "v6":
            # An address of another family than the block form carries.
            answer = b"\x03\x1c\x1e" + bytes(14)
        elif what in ("session", "badsession"):
            port = srv["tcp"].getsockname()[1] if what == "session" else self.closed_port
            answer = b"\x0d" + struct.pack("<IH", srv["sid"], port)
        elif what == "direct":
            answer = b"\x0e" + block(*self.ctcp.getsockname())
        elif what == "directto":
            answer = b"\x0e" + block(mode[1], int(mode[2]))
        else:
            return
        if what == "wrongsrc":
            out = srv["spare"]
        if what == "junk":
            out.sendto(b"\x0b" + bytes(20), src)  # a type the locate does not expect
            out.sendto(b"\x03\x00\x02", src)  # an address answer cut short
        out.sendto(answer, src)

    def answer_list(self, srv, data, src):
        if len(data) < 4:
            return
        entries = self.entries()
        index = data[1]
        if index == 0:
            answer = b"\x12" + bytes(4) + struct.pack("<I", len(entries))
        elif index <= len(entries):
            name, host, port = entries[index - 1]
            answer = (b"\x12" + name.encode().ljust(64, b"\0") + host.encode().ljust(128, b"\0")
                      + struct.pack("<H", port))
        else:
            return
        srv["udp"].sendto(answer, src)

    # --- controller end -----------------------------------------------------
    def on_controller_udp(self, _, sock):
        data, src = sock.recvfrom(4096)
        if not data:
            return
        t = data[0]
        mode = self.controller_mode
        if self.rudp is not None and src == self.rudp.peer:
            if t == 8:
                emit("BYE")
                self.forget(self.rudp.session)
                self.rudp = None
                return
            if t == 6:
                sock.sendto(b"\x07", src)
                return
            if t != 22:
                self.rudp.on_datagram(data)
                return
        if t == 6:
            self.hellos += 1
            emit("HELLO", self.hellos, src[1])
            if mode == "normal" or mode == "noparams":
                sock.sendto(b"\x07", src)
            elif mode == "wrongsrc":
                self.cspare.sendto(b"\x07", src)
        elif t == 22 and len(data) >= 25:
            params = struct.unpack_from("<6I", data, 1)
            emit("PARAMS", *params)
            if mode == "noparams":
                return
            sock.sendto(b"\x17", src)
            self.rudp = RudpEnd(self, sock, src, params)

    def forget(self, session):
        if self.session is session:
            self.session = None

    # --- TCP ------------------------------------------------------------------
    def on_accept(self, what, sock):
        conn, _ = sock.accept()
        kind, srv = what
        state = {"kind": kind, "srv": srv, "head": b"", "session": None}
        state["session"] = Session(self, conn.sendall, lambda: self.drop_tcp(state, conn))
        self.tcp_clients[conn] = state
        if not self.tcp_paused:
            self.sel.register(conn, selectors.EVENT_READ, (self.on_tcp, state))

    def pause_tcp(self, paused):
        self.tcp_paused = paused
        for conn, state in self.tcp_clients.items():
            if paused:
                self.sel.unregister(conn)
            else:
                self.sel.register(conn, selectors.EVENT_READ, (self.on_tcp, state))

    def drop_tcp(self, state, conn):
        if not self.tcp_paused:
            self.sel.unregister(conn)
        del self.tcp_clients[conn]
        conn.close()
        self.forget(state["session"])
        emit("EOF", state["kind"])

    def on_tcp(self, state, conn):
        try:
            data = conn.recv(65536)
            end = "eof"
        except OSError as e:
            data = b""
            end = "reset" if e.errno == errno.ECONNRESET else "error-%d" % e.errno
        if not data:
            torn = len(state["head"]) if state["head"] is not None else len(state["session"].buf)
            emit("END", end, torn)
            self.drop_tcp(state, conn)
            return
        if state["head"] is not None:
            need = 4 if state["kind"] == "session" else len(PRIMER)
            state["head"] += data
            if len(state["head"]) < need:
                return
            head, data = state["head"][:need], state["head"][need:]
            state["head"] = None
            if state["kind"] == "session":
                emit("FIRST", "session", state["srv"]["i"], head.hex())
            else:
                emit("FIRST", "direct", head.hex())
        state["session"].feed(data)

    # --- commands -------------------------------------------------------------
    def targets(self, which):
        return self.servers if which == "all" else [self.servers[int(which)]]

    def command(self, w):
        op = w[0]
        if op == "mapping":
            for srv in self.targets(w[1]):
                srv["mapping"] = w[2:]
        elif op == "find":
            kinds = {"find": [2], "sfind": [12], "both": [2, 12]}[w[2]]
            for srv in self.targets(w[1]):
                for k in kinds:
                    srv["find"][k] = w[3:]
        elif op == "status":
            if w[2] not in ("online", "offline", "silent", "spare"):
                raise ValueError(w[2])
            for srv in self.targets(w[1]):
                srv["status"][w[3] if len(w) > 3 else None] = w[2]
        elif op == "controller":
            self.controller_mode = w[1]
        elif op == "tcppause":
            if (w[1] == "on") != self.tcp_paused:
                self.pause_tcp(w[1] == "on")
        elif op == "deaf":
            self.deaf = w[1] == "on"
        elif op == "forward":
            self.forward = w[1] == "on"
        elif op == "serve":
            self.served = [int(x) for x in w[1].split(",")]
            emit("CHECKSUM", self.checksum())
        elif op == "raw":
            if self.session is None:
                emit("ERROR", "no session")
            else:
                self.session.write(bytes.fromhex(w[1]))
        elif op == "keepalive":
            self.keepalive = float(w[1])
        elif op == "close":
            if self.session is None:
                emit("ERROR", "no session")
            else:
                self.session.close()
        elif op == "sync":
            emit("SYNC", w[1])
        elif op == "quit":
            self.running = False
        else:
            emit("ERROR", "unknown", op)

    def on_stdin(self, _, fd):
        if not self.commands.feed(fd if isinstance(fd, int) else fd.fileno()):
            self.running = False

    def run(self):
        for srv in self.servers:
            emit("SERVER", srv["i"], srv["host"], srv["udp"].getsockname()[1],
                 srv["tcp"].getsockname()[1])
        emit("CONTROLLER", *self.cudp.getsockname(), self.ctcp.getsockname()[1])
        emit("CHECKSUM", self.checksum())
        while self.running:
            for key, _ in self.sel.select(0.05):
                handler, extra = key.data
                handler(extra, key.fileobj)
                if not self.running:
                    break
            if self.rudp is not None:
                self.rudp.tick()
            if self.session is not None:
                self.session.tick(self.keepalive)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--servers", default="127.0.0.1")
    p.add_argument("--controller-host", default="127.0.0.1")
    p.add_argument("--password", default="secret")
    p.add_argument("--challenge", default="0123456789ABCDEF")
    p.add_argument("--name", help="the name the controller is registered under")
    p.add_argument("--session-id", type=lambda v: int(v, 0),
                   help="answer the session start with this id")
    p.add_argument("--viewer", action="store_true",
                   help="read session starts in the viewer's form (VSESSION lines)")
    p.add_argument("--tree", help="frames sent after the session start's answer (as controller.py)")
    Sim(p.parse_args()).run()


if __name__ == "__main__":
    main()
