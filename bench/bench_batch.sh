#!/usr/bin/env bash
# Firmware update of 1, 3 and 8 simulated servers at once (one worker per
# server) inside the test network: total time against N x one, peak memory.
#
#   bench/bench_batch.sh [BUILD_DIR] [SIZE_MIB] [WRITE_SECONDS]
#
# Defaults: BUILD_DIR=build, 64 MiB, each server writes its image in 2 s.
# Needs root (network namespaces) and python3.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" != "--inner" ]; then
    BUILD=$(cd "${1:-$ROOT/build}" && pwd)
    [ -x "$BUILD/bench/bench_batch" ] || { echo "build bench_batch first ($BUILD)" >&2; exit 1; }
    exec "$ROOT/tools/testnet.sh" run --lans 1 -- "$ROOT/bench/bench_batch.sh" --inner \
        "$BUILD" "${2:-64}" "${3:-2}"
fi

BUILD=$2
SIZE=$3
WRITE=$4
WORK=$(mktemp -d /tmp/pxbench-batch.XXXXXX)
PEER=""
cleanup() {
    [ -n "$PEER" ] && kill "$PEER" 2>/dev/null && wait "$PEER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

python3 - "$WORK/fleet.json" "$WRITE" <<'PY'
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

ip netns exec "$PX_NS_LAN1" python3 "$PX_PEER" --fleet "$WORK/fleet.json" \
    --ready "$WORK/ready" --iface lan1 2> "$WORK/peer.err" &
PEER=$!
for _ in $(seq 100); do [ -e "$WORK/ready" ] && break; sleep 0.1; done
[ -e "$WORK/ready" ] || { echo "peer did not start:" >&2; cat "$WORK/peer.err" >&2; exit 1; }

"$BUILD/bench/bench_batch" "$SIZE" 1 3 8
