#!/usr/bin/env bash
# Firmware update of 1, 3 and 8 simulated servers at once (one worker per
# server) inside the test network: total time against N x one, peak memory.
#
#   bench/bench_batch.sh [BUILD_DIR] [SIZE_MIB] [WRITE_SECONDS]
#
# Defaults: BUILD_DIR=build, 64 MiB, each server writes its image in 2 s.
# Two passes: a local image file, then the zipped image downloaded from a
# plain-http server on the test network's loopback and unpacked first.
# Needs root (network namespaces) and python3.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$ROOT/bench/peer_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SIZE=${2:-64}
WRITE=${3:-2}
need_built "$BUILD/bench/bench_batch" bench_batch
in_testnet 1 "$0" "$BUILD" "$SIZE" "$WRITE"

make_work pxbench-batch
WEB=""
on_exit() {
    [ -n "$WEB" ] && kill "$WEB" 2>/dev/null && wait "$WEB" 2>/dev/null || true
}

python3 - "$work/fleet.json" "$WRITE" <<'PY'
import json, sys
servers = []
for i in range(1, 9):
    servers.append({
        "mac": "00-1B-2C-03-00-%02X" % i, "ip": "10.41.5.%d" % i,
        "credentials": {"user": "admin", "password": "admin"},
        "discovery": {"name": "BENCH-%d" % i, "version_hex": "42fe330000000000",
                      "model": "NX-256", "internal_model": "NX-256", "admin_user": "admin",
                      "initialized": 1, "build": "20160101", "nic_count": 1,
                      "protocol_version": 50331648},
        "upload": {"checksum": "none", "write_seconds": float(sys.argv[2])},
        "behaviour": {"restart_seconds": 1}})
json.dump({"servers": servers}, open(sys.argv[1], "w"))
PY

start_peer "$work" ""

echo "== local image file"
"$BUILD/bench/bench_batch" "$SIZE" 1 3 8

# The catalogue image: random bytes (firmware hardly compresses), zipped.
mkdir -p "$work/www/Storage"
python3 - "$work/www/Storage/fw.zip" "$SIZE" <<'PY'
import os, sys, zipfile
size = int(sys.argv[2]) << 20
trailer = bytearray(74)
trailer[0:6] = b"zemnas"; trailer[10:16] = b"NX-256"; trailer[26:31] = b"4.2.4"
trailer[42:50] = b"20170101"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("fw.img", "w", force_zip64=True) as f:
        left = size - 74
        while left > 0:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
        f.write(bytes(trailer))
PY
ip link set lo up 2>/dev/null || true
python3 - "$work/www" 2> "$work/web.err" <<'PY' &
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # the downloader wants an HTTP/1.1 status line
http.server.ThreadingHTTPServer(
    ("127.0.0.1", 8080), functools.partial(Handler, directory=sys.argv[1])).serve_forever()
PY
WEB=$!
wait_until 50 python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8080), 1)' \
    2>/dev/null || true
echo "== catalogue image downloaded and unpacked first"
"$BUILD/bench/bench_batch" "$SIZE" 1 3 8 --url http://127.0.0.1:8080/Storage/fw.zip
