#!/usr/bin/env bash
# Upload throughput of SendUploadFile next to socat, both sending the same
# file to the same kind of TCP sink in the LAN namespace of the test network.
#
#   bench/bench_upload.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
#
# Defaults: BUILD_DIR=build, 256 MiB, 5 rounds. Needs root (network
# namespaces), python3 and socat. Prints every round, the medians and their ratio.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$ROOT/bench/peer_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SIZE=${2:-256}
ROUNDS=${3:-5}
need_built "$BUILD/bench/bench_upload" bench_upload
need_tools socat
in_testnet 1 "$0" "$BUILD" "$SIZE" "$ROUNDS"

# Inside the workstation namespace from here on.
BIN="$BUILD/bench/bench_upload"
MAC=00-1B-2C-00-00-01
ADDR=10.41.1.1
FRAMED_PORT=8099
RAW_PORT=9099

make_work pxbench-run
PIDS=()
on_exit() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
}

cat > "$work/fleet.json" <<JSON
{"servers": [{"mac": "$MAC", "ip": "$ADDR",
  "credentials": {"user": "admin", "password": "admin"},
  "discovery": {"name": "BENCH", "version_hex": "4203", "model": "NX-238",
                "internal_model": "NX-238", "admin_user": "admin", "initialized": 1,
                "nic_count": 1, "protocol_version": 50331648}}]}
JSON

start_peer "$work" ""

ip netns exec "$PX_NS_LAN1" "$BIN" sink "$ADDR" "$FRAMED_PORT" framed &
PIDS+=($!)
ip netns exec "$PX_NS_LAN1" "$BIN" sink "$ADDR" "$RAW_PORT" raw &
PIDS+=($!)
sleep 0.3

"$BIN" run "$MAC" "$ADDR" "$FRAMED_PORT" "$RAW_PORT" "$SIZE" "$ROUNDS"
