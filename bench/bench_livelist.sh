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
for f in "$build/bin/Pelnix" "$build/bin/pelnix-cli"; do
    [ -x "$f" ] || { echo "$f not built" >&2; exit 1; }
done
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
exec "$root/tools/testnet.sh" run --lans 1 -- python3 "$here/bench_livelist.py" \
    --bin "$build/bin" --servers "$count" --seconds "$seconds" --artifacts "$root/artifacts/bench"
