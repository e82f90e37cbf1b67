#!/usr/bin/env python3
"""A deliberately misbehaving HTTP server for the download client's tests.

    python3 hostile_http.py [--bind 127.0.0.1] [--port 0] [--ready FILE]

Writes the port it listens on to FILE (--ready) once it accepts connections.
Ends on SIGTERM/SIGINT. The request path picks the behaviour; every body byte
at offset i is (i % 251), so a client can check what it stored.

  /Storage/ok/N          200 with Content-Length N and N body bytes
  /Storage/nolength/N    200 without Content-Length, N bytes, then close
  /Storage/lying/N       200 claiming Content-Length 2*N, sends N, then close
  /Storage/midclose/N    200 claiming Content-Length 4*N, sends N, then reset
  /Storage/overlong/N    200 claiming Content-Length N/2, sends N, then close
  /Storage/stall/N       200 claiming Content-Length 4*N, sends N, then silence
  /Storage/stallhead     reads the request and never answers
  /Storage/notfound      404 with a small body
  /Storage/http10/N      "HTTP/1.0 200 OK" status line, Content-Length N
  /Storage/nostatus/N    "ICY 200 OK" status line, Content-Length N
  /Storage/zerolength    200 with Content-Length 0
  /Storage/longheader    a header line longer than 640 bytes
  /Storage/huge/N        200 claiming Content-Length N (any size), then sends
                         body bytes until the client goes (at most 64 MiB)
Any other path: 404. Silence lasts up to 120 seconds or until the client goes.
"""
import argparse
import os
import signal
import socket
import socketserver
import struct
import sys
import threading
import time

SILENCE_S = 120


def body(n):
    pattern = bytes(i % 251 for i in range(251))
    reps = n // 251 + 1
    return (pattern * reps)[:n]


def arg_n(parts, default=1024):
    try:
        return max(0, min(int(parts[-1]), 512 * 1024 * 1024))
    except (ValueError, IndexError):
        return default


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        self.request.settimeout(10)
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        return parts[1] if len(parts) >= 2 else None

    def send(self, data):
        self.request.sendall(data)

    def head(self, status="HTTP/1.1 200 OK", length=None, extra=""):
        h = status + "\r\nServer: hostile\r\nContent-Type: application/octet-stream\r\n"
        if length is not None:
            h += "Content-Length: %d\r\n" % length
        h += extra + "\r\n"
        self.send(h.encode("latin-1"))

    def silence(self):
        # Keep the connection open without a byte until the client leaves.
        self.request.settimeout(1)
        end = time.time() + SILENCE_S
        while time.time() < end:
            try:
                if not self.request.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def handle(self):
        try:
            path = self.read_request()
        except OSError:
            return
        if path is None:
            return
        parts = [p for p in path.split("/") if p]
        kind = parts[1] if len(parts) >= 2 and parts[0] == "Storage" else ""
        n = arg_n(parts)
        try:
            if kind == "ok":
                self.head(length=n)
                self.send(body(n))
            elif kind == "nolength":
                self.head(extra="Connection: close\r\n")
                self.send(body(n))
            elif kind == "lying":
                self.head(length=2 * n)
                self.send(body(n))
            elif kind == "overlong":
                self.head(length=n // 2)
                self.send(body(n))
            elif kind == "midclose":
                self.head(length=4 * n)
                self.send(body(n))
                # An abortive close: the client sees a reset, not an orderly end.
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        struct.pack("ii", 1, 0))
                self.request.close()
            elif kind == "stall":
                self.head(length=4 * n)
                self.send(body(n))
                self.silence()
            elif kind == "stallhead":
                self.silence()
            elif kind == "http10":
                self.head(status="HTTP/1.0 200 OK", length=n)
                self.send(body(n))
            elif kind == "nostatus":
                self.head(status="ICY 200 OK", length=n)
                self.send(body(n))
            elif kind == "zerolength":
                self.head(length=0)
            elif kind == "huge":
                try:
                    claimed = max(0, int(parts[-1]))
                except ValueError:
                    claimed = 0
                self.head(length=claimed)
                chunk = body(65536)
                for _ in range(1024):
                    self.send(chunk)
            elif kind == "longheader":
                self.head(length=n, extra="X-Padding: " + "a" * 1000 + "\r\n")
                self.send(body(n))
            else:
                text = b"not found"
                self.head(status="HTTP/1.1 404 Not Found", length=len(text))
                self.send(text)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--ready")
    args = ap.parse_args()
    server = Server((args.bind, args.port), Handler)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.ready:
        tmp = args.ready + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.rename(tmp, args.ready)
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
