#!/usr/bin/env python3
"""Sends control requests to a running tools/peer.py and prints the answers.

    peerctl.py SOCK '{"op": "state", "mac": "00-1B-2C-00-00-01"}' [more requests...]
    peerctl.py SOCK ping

A bare word is taken as {"op": WORD}. Exits 1 when an answer is not ok."""

import json
import socket
import sys


def request(sock_path, req, timeout=10.0):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(timeout)
        sock.connect(sock_path)
        sock.sendall(json.dumps(req).encode() + b"\n")
        buf = b""
        while not buf.endswith(b"\n"):
            chunk = sock.recv(1 << 20)
            if not chunk:
                break
            buf += chunk
    return json.loads(buf)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    ok = True
    for arg in sys.argv[2:]:
        req = json.loads(arg) if arg.lstrip().startswith("{") else {"op": arg}
        answer = request(sys.argv[1], req)
        ok = ok and bool(answer.get("ok"))
        print(json.dumps(answer, indent=1))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
