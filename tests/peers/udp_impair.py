#!/usr/bin/python3
"""A UDP proxy between a client and a peer on loopback that impairs the
traffic with a seeded random generator: loss, duplication, reordering, delay
with jitter, truncation, and datagrams from a foreign source.

  udp_impair.py --peer-port P [--seed S] [--loss F] [--dup F] [--reorder F]
                [--delay MS] [--jitter MS] [--truncate F] [--foreign F]
                [--client-port P] [--drop-seq N]

Prints "PORT <n>", the port the client sends to, and "BACK <n>", the port
the peer receives from. The client's address is
learned from its first datagram, or fixed by --client-port (127.0.0.1:P) for
a client that only receives. Impairments apply to both directions; a
foreign datagram (a copy of a peer datagram with its payload bytes flipped,
sent from another port) goes only to the client. --drop-seq N drops the
client's first reliable-UDP data frame (type 128 or 129) carrying sequence N
and prints "RESENT <ms>" when that frame comes again, the time since the drop.
Commands on standard input:
"COUNT" prints "COUNT <from client> <from peer>"; "FOREIGN" prints "FOREIGN <n>",
the forged datagrams sent so far; end of input ends the proxy,
which prints "STATS ..." first.
"""
import argparse
import heapq
import random
import select
import socket
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer-port", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--loss", type=float, default=0.0)
    ap.add_argument("--dup", type=float, default=0.0)
    ap.add_argument("--reorder", type=float, default=0.0)
    ap.add_argument("--delay", type=float, default=0.0)
    ap.add_argument("--jitter", type=float, default=0.0)
    ap.add_argument("--truncate", type=float, default=0.0)
    ap.add_argument("--foreign", type=float, default=0.0)
    ap.add_argument("--client-port", type=int, default=0)
    ap.add_argument("--drop-seq", type=int, default=-1)
    a = ap.parse_args()
    rnd = random.Random(a.seed)

    def make():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        s.setblocking(False)
        return s

    front, back, foreign = make(), make(), make()
    peer = ("127.0.0.1", a.peer_port)
    client = ("127.0.0.1", a.client_port) if a.client_port else None
    queue = []
    counter = 0
    dropped_at = None  # when the --drop-seq frame was dropped
    resent = False
    stats = {"c2p": 0, "p2c": 0, "lost": 0, "dup": 0, "reordered": 0, "truncated": 0,
             "foreign": 0}

    def schedule(sock, data, dest):
        nonlocal counter
        if rnd.random() < a.loss:
            stats["lost"] += 1
            return
        copies = 1
        if rnd.random() < a.dup:
            copies = 2
            stats["dup"] += 1
        t = time.monotonic() * 1000.0
        for _ in range(copies):
            d = a.delay + (rnd.uniform(-a.jitter, a.jitter) if a.jitter else 0.0)
            if rnd.random() < a.reorder:
                # Held back behind the datagrams that follow it.
                d += 2 * a.jitter + 3.0 + rnd.uniform(0, 10.0)
                stats["reordered"] += 1
            out = data
            if a.truncate and rnd.random() < a.truncate:
                out = data[:rnd.randrange(len(data))] if data else data
                stats["truncated"] += 1
            counter += 1
            heapq.heappush(queue, (t + max(d, 0.0), counter, sock, out, dest))

    print("PORT %d" % front.getsockname()[1], flush=True)
    print("BACK %d" % back.getsockname()[1], flush=True)
    stdin = sys.stdin.fileno()
    running = True
    while running:
        now = time.monotonic() * 1000.0
        while queue and queue[0][0] <= now:
            _, _, sock, data, dest = heapq.heappop(queue)
            try:
                sock.sendto(data, dest)
            except OSError:
                pass
        timeout = 0.05
        if queue:
            timeout = max(0.0, min(timeout, (queue[0][0] - now) / 1000.0))
        r, _, _ = select.select([front, back, stdin], [], [], timeout)
        if front in r:
            while True:
                try:
                    data, src = front.recvfrom(65536)
                except BlockingIOError:
                    break
                client = src
                stats["c2p"] += 1
                if a.drop_seq >= 0 and len(data) >= 3 and data[0] in (128, 129) and \
                        data[1] | data[2] << 8 == a.drop_seq:
                    if dropped_at is None:
                        dropped_at = time.monotonic() * 1000.0
                        continue
                    if not resent:
                        resent = True
                        print("RESENT %d" % (time.monotonic() * 1000.0 - dropped_at), flush=True)
                schedule(back, data, peer)
        if back in r:
            while True:
                try:
                    data, src = back.recvfrom(65536)
                except BlockingIOError:
                    break
                if src != peer or client is None:
                    continue
                stats["p2c"] += 1
                schedule(front, data, client)
                if a.foreign and rnd.random() < a.foreign:
                    stats["foreign"] += 1
                    forged = data[:3] + bytes(b ^ 0x5A for b in data[3:])
                    counter += 1
                    heapq.heappush(queue, (now, counter, foreign, forged, client))
        if stdin in r:
            line = sys.stdin.readline()
            if not line:
                running = False
            elif line.strip() == "COUNT":
                print("COUNT %d %d" % (stats["c2p"], stats["p2c"]), flush=True)
            elif line.strip() == "FOREIGN":
                print("FOREIGN %d" % stats["foreign"], flush=True)
    print("STATS " + " ".join("%s=%d" % kv for kv in sorted(stats.items())), flush=True)


if __name__ == "__main__":
    main()
