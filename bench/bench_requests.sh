#!/usr/bin/env bash
# Request timings against two simulated servers on LAN 1 of the test network:
# one that never answers details requests, one that answers everything.
#   bench/bench_requests.sh [BUILD_DIR]
# Needs root (network namespaces); everything runs inside them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
bin=$build/bench/bench_requests

. "$here/peer_lib.sh"
need_built "$bin" bench_requests
in_testnet 1 "$0" "$build"

make_work

cat > "$work/fleet.json" <<'JSON'
{"defaults": {"agent": 1061, "reply_to": "broadcast",
              "credentials": {"user": "admin", "password": "admin"},
              "upload": {"status_value": 42}},
 "servers": [
  {"mac": "00-1B-2C-02-00-01", "ip": "10.41.2.1",
   "discovery": {"name": "Mute", "version_hex": "4203", "model": "NX-238",
                 "admin_user": "admin", "protocol_version": 50331648},
   "behaviour": {"commands": {"5": {"silent": true}}}},
  {"mac": "00-1B-2C-02-00-02", "ip": "10.41.2.2",
   "discovery": {"name": "Quick", "version_hex": "4203", "model": "NX-238",
                 "admin_user": "admin", "protocol_version": 50331648},
   "behaviour": {"check_credentials": false}}
 ]}
JSON

start_peer

"$bin" 00-1B-2C-02-00-01 00-1B-2C-02-00-02
