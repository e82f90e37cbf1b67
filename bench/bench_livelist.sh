#!/usr/bin/env bash
# Figures of the live list and of `pelnix-cli watch` (no assertions): CPU and
# resident memory of the program keeping a list of N simulated servers up to
# date at a 10 s interval, and the time from a server going silent to the
# offline line of `pelnix-cli watch`.
#   bench/bench_livelist.sh [BUILD_DIR] [N] [SECONDS]   (defaults: build/, 1000, 300)
# Needs root (network namespaces), Xvfb and xdotool; everything runs inside
# the test network and stops by itself.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
count=${2:-1000}
seconds=${3:-300}
. "$here/peer_lib.sh"
need_built "$build/bin/Pelnix" Pelnix
need_built "$build/bin/pelnix-cli" pelnix-cli
need_tools Xvfb xdotool python3
testnet_exec 1 python3 "$here/bench_livelist.py" \
    --bin "$build/bin" --servers "$count" --seconds "$seconds" --artifacts "$root/artifacts/bench"
