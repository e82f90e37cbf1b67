#!/usr/bin/env bash
# Figures of the real program with large local files (no assertions): start to
# main window and exit time with a 20 000-device wake-on-LAN store and with a
# settings file of 100 000 keys.
#   bench/bench_files.sh [BIN_DIR] [DEVICES] [KEYS]   (defaults: build/bin, 20000, 100000)
# Needs root (network namespaces), Xvfb and xdotool; the program, its virtual
# display and the simulated server all run inside the test network.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin=${1:-$root/build/bin}
devices=${2:-20000}
keys=${3:-100000}
. "$here/peer_lib.sh"
need_built "$bin/Pelnix" Pelnix
need_tools Xvfb xdotool python3
testnet_exec 1 python3 "$here/bench_files.py" \
    --bin "$bin" --devices "$devices" --keys "$keys" --artifacts "$root/artifacts/bench"
