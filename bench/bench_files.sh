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
if [ ! -x "$bin/Pelnix" ]; then
    echo "Pelnix not found in $bin (cmake --build build --target Pelnix)" >&2
    exit 1
fi
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
exec "$root/tools/testnet.sh" run --lans 1 -- python3 "$here/bench_files.py" \
    --bin "$bin" --devices "$devices" --keys "$keys" --artifacts "$root/artifacts/bench"
