#!/usr/bin/env bash
# Figures of the real program (no assertions): time from start to the first
# discovery broadcast, to the main window mapped, and to the last of N
# simulated servers in the list; idle CPU over 60 s; resident memory idle and
# with N servers listed.
#   bench/bench_app.sh [BUILD_DIR] [N]        (defaults: build/, 500)
# Needs root (network namespaces), Xvfb and xdotool; the program, its virtual
# display and the simulated servers all run inside the test network.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
count=${2:-500}
. "$here/peer_lib.sh"
need_built "$build/bin/Pelnix" Pelnix
need_tools Xvfb xdotool python3
testnet_exec 1 python3 "$here/bench_app.py" \
    --bin "$build/bin" --servers "$count" --artifacts "$root/artifacts/bench"
