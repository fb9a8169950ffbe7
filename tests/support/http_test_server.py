#!/usr/bin/env python3
"""A local HTTP(S) server for the HTTP client's tests and benchmark.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it is ready.
With --cert and --key it speaks HTTPS. Paths:
  /hello            200 "hello world" with the header "X-Test: yes"
  /empty            200 with an empty body
  /big?n=N          N bytes with a Content-Length
  /stream?n=N       N bytes without a Content-Length
  /echo             GET/POST/PUT/DELETE: "method=M ctype=C len=L\\n" then the body
  /missing          404
  /slow?s=S         sends nothing for S seconds (default 60), then "late"
  /drip             promises 1000000 bytes and sends one every 0.2 s (fast
                    enough for any low-speed guard) until the client goes
                    (or 120 s pass)
  /redirect?to=URL  302 to URL
"""
import argparse
import http.server
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _send(self, code, body, headers=(), length=True):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _echo(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        ctype = self.headers.get("Content-Type", "-")
        head = "method=%s ctype=%s len=%d\n" % (self.command, ctype, len(body))
        self._send(200, head.encode() + body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/hello":
            self._send(200, b"hello world", [("X-Test", "yes")])
        elif url.path == "/empty":
            self._send(200, b"")
        elif url.path == "/big":
            n = int(query["n"][0])
            self._send(200, bytes(i % 251 for i in range(n)))
        elif url.path == "/stream":
            n = int(query["n"][0])
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"s" * 65536
            try:
                while n > 0:
                    self.wfile.write(chunk[:n])
                    n -= len(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif url.path == "/echo":
            self._echo()
        elif url.path == "/missing":
            self._send(404, b"no such thing")
        elif url.path == "/slow":
            time.sleep(float(query.get("s", ["60"])[0]))
            self._send(200, b"late")
        elif url.path == "/drip":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            end = time.monotonic() + 120
            try:
                while time.monotonic() < end:
                    self.wfile.write(b"d")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            self.close_connection = True
        elif url.path == "/redirect":
            self._send(302, b"", [("Location", query["to"][0])])
        else:
            self._send(400, b"unknown path")

    do_POST = _echo
    do_PUT = _echo
    do_DELETE = _echo


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
