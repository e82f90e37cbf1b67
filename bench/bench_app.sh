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
if [ ! -x "$build/bin/Pelnix" ]; then
    echo "Pelnix not built in $build (cmake --build $build --target Pelnix)" >&2
    exit 1
fi
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
exec "$root/tools/testnet.sh" run --lans 1 -- python3 "$here/bench_app.py" \
    --bin "$build/bin" --servers "$count" --artifacts "$root/artifacts/bench"
