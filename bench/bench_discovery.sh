#!/usr/bin/env bash
# Discovery benchmark: the simulated fleet answers as N servers (default 500)
# on LAN 1 of the test network; one Refresh must find all of them.
#   bench/bench_discovery.sh [BUILD_DIR] [N]
# Needs root (network namespaces); everything runs inside them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
count=${2:-500}
bin=$build/bench/bench_discovery

. "$here/peer_lib.sh"
need_built "$bin" bench_discovery
in_testnet 1 "$0" "$build" "$count"

# Inside the workstation namespace from here on.
make_work

python3 - "$count" > "$work/fleet.json" <<'PY'
import json, sys
n = int(sys.argv[1])
servers = []
for i in range(n):
    mac = "00-1B-2C-01-%02X-%02X" % (i >> 8, i & 0xFF)
    ip = "10.41.%d.%d" % (10 + i // 250, i % 250 + 1)
    servers.append({"mac": mac, "ip": ip, "agent": 1061, "reply_to": "broadcast",
                    "discovery": {"name": "NAS-%03d" % i, "version_hex": "4203",
                                  "model": "NX-238", "internal_model": "NX-238",
                                  "display_model": "NX-238", "build": "20160101",
                                  "admin_user": "admin", "mac1": mac, "initialized": 1,
                                  "web_port": 80, "nic_count": 1, "ftp_port": 21,
                                  "protocol_version": 50331648, "cloud_name": "cloud-%03d" % i,
                                  "region": 1003}})
json.dump({"servers": servers}, sys.stdout)
PY

start_peer

"$bin" "$count" 15000
rc=$?
sent=$(grep -c '"dir":"tx"' "$work/peer.jsonl" || true)
echo "replies sent by the simulated fleet:     $sent"
exit $rc
