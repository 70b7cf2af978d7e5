#!/usr/bin/python3
"""A device's web server for the tunnel and HTTP-client tests, on loopback.

Prints "PORT <n>" once listening, then serves until its standard input
closes:
  /big            1,000,000 bytes (byte i = (i * 7 + i // 251) & 0xFF),
                  "X-MD5: <hex>" in the header
  /chunked        the same bytes in chunks of varying size
  /hop/<n>        301 to /hop/<n-1>; /hop/0 answers 200 "arrived"
  /loop           301 to itself
  /https          301 to an https location
  /busy/<k>       408 for the first k requests, then 200 "served"
  /auth           200 when the Basic credentials are user:pass, else 401
  /slow           never answers (the connection stays open)
Every request is reported as "REQ <path>" on standard output.
"""
import base64
import hashlib
import http.server
import os
import socketserver
import sys
import threading

BIG = bytes(((i * 7 + i // 251) & 0xFF) for i in range(1000000))
BIG_MD5 = hashlib.md5(BIG).hexdigest()
busy = {}
lock = threading.Lock()


def emit(*parts):
    with lock:
        sys.stdout.write(" ".join(str(p) for p in parts) + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        p = self.path
        emit("REQ", p)
        if p == "/big":
            self.reply(200, BIG, [("X-MD5", BIG_MD5), ("Content-Type", "application/octet-stream")])
        elif p == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            pos, step = 0, 1
            while pos < len(BIG):
                part = BIG[pos:pos + step]
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                pos += len(part)
                step = step * 3 + 17 if step < 60000 else 1
            self.wfile.write(b"0\r\n\r\n")
        elif p.startswith("/hop/"):
            n = int(p[5:])
            if n == 0:
                self.reply(200, b"arrived")
            else:
                host = self.headers.get("Host", "")
                self.reply(301, b"", [("Location", "http://%s/hop/%d" % (host, n - 1))])
        elif p == "/loop":
            self.reply(301, b"", [("Location", "http://%s/loop" % self.headers.get("Host", ""))])
        elif p == "/https":
            self.reply(301, b"", [("Location", "https://127.0.0.1/secure")])
        elif p.startswith("/busy/"):
            key = p
            with lock:
                busy[key] = busy.get(key, 0) + 1
                count = busy[key]
            if count <= int(p[6:]):
                self.reply(408)
            else:
                self.reply(200, b"served")
        elif p == "/auth" or p == "/":
            want = "Basic " + base64.b64encode(b"user:pass").decode()
            if self.headers.get("Authorization") == want:
                self.reply(200, b"welcome")
            else:
                self.reply(401, b"who are you")
        elif p == "/slow":
            threading.Event().wait(30)
        else:
            self.reply(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    srv = Server((host, port), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    emit("PORT", srv.server_address[1], BIG_MD5)
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
