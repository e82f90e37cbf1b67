#!/usr/bin/env bash
# Time from the end of the login to a configuration dialog with every tab
# filled, against a simulated server that answers at once and one that
# answers every request after 300 ms.
#
#   bench/bench_config_dialog.sh [BUILD_DIR] [ROUNDS]
#
# Needs root (network namespaces) and xvfb-run. Prints every round and the medians.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$ROOT/bench/peer_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
ROUNDS=${2:-5}
need_built "$BUILD/bench/bench_config_dialog" bench_config_dialog
in_testnet 1 "$0" "$BUILD" "$ROUNDS"

make_work pxbench-cfg

cat >"$work/fleet.json" <<'JSON'
{"defaults": {"credentials": {"user": "admin", "password": "admin"}},
 "servers": [
  {"mac": "00-1B-2C-00-0B-01", "ip": "10.41.4.1", "agent": 1061, "codepage": "850",
   "discovery": {"name": "NAS-Now", "model": "NX-238", "version_hex": "4203", "initialized": 1,
                 "protocol_version": 50331648, "nic_count": 1}},
  {"mac": "00-1B-2C-00-0B-02", "ip": "10.41.4.2", "agent": 1061, "codepage": "850",
   "behaviour": {"delay_ms": 300},
   "discovery": {"name": "NAS-Slow", "model": "NX-446", "version_hex": "4203", "initialized": 1,
                 "protocol_version": 50331648, "nic_count": 4}}]}
JSON
start_peer "$work" "$work/log.jsonl"

cd "$BUILD/bin"
"$ROOT/scripts/run-under-xvfb.sh" "$BUILD/bench/bench_config_dialog" 00-1B-2C-00-0B-01 "$ROUNDS" "answers at once"
"$ROOT/scripts/run-under-xvfb.sh" "$BUILD/bench/bench_config_dialog" 00-1B-2C-00-0B-02 "$ROUNDS" "answers after 300 ms"
