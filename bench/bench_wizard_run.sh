#!/usr/bin/env bash
# The setup wizard's configuring run against a simulated server whose disk
# build and firmware write take WORK seconds each (default 5).
#
#   bench/bench_wizard_run.sh [BUILD_DIR] [WORK]
#
# Needs root (network namespaces). Prints the run's time and its parts.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$ROOT/bench/peer_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
WORK_S=${2:-5}
need_built "$BUILD/bench/bench_wizard_run" bench_wizard_run
in_testnet 1 "$0" "$BUILD" "$WORK_S"

make_work pxbench-wiz

cat >"$work/fleet.json" <<JSON
{"servers": [
  {"mac": "00-1B-2C-00-0F-01", "ip": "10.41.4.1", "agent": 1061,
   "credentials": {"user": "admin", "password": "admin"},
   "discovery": {"name": "NAS-New", "model": "NX-246", "internal_model": "NX-238",
                 "version_hex": "4203", "initialized": 0, "protocol_version": 50331648,
                 "nic_count": 1},
   "disks": {"bays": 2, "volume": false, "setup_delay_s": 0, "setup_seconds": $WORK_S,
             "finish_seconds": 0,
             "drives": [{"model": "WD20EFRX", "capacity": "2000 GB"},
                        {"model": "WD20EFRX", "capacity": "2000 GB"}]},
   "upload": {"write_seconds": $WORK_S, "checksum": "none"},
   "behaviour": {"restart_seconds": 2}}]}
JSON
head -c 1000000 /dev/zero >"$work/fw.img"
start_peer "$work" "$work/log.jsonl"

"$BUILD/bench/bench_wizard_run" 00-1B-2C-00-0F-01 "$work/fw.img" "$WORK_S"
