#!/usr/bin/env bash
# Cancel and time-limit figures of the HTTP client and the firmware download,
# against the misbehaving HTTP server on loopback.
#   bench/bench_cancel.sh [BUILD_DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
bin=$build/bench/bench_cancel
if [ ! -x "$bin" ]; then
    echo "bench_cancel not built in $build (cmake --build $build --target bench_cancel)" >&2
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pxbench.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
python3 "$root/tools/hostile_http.py" --bind 127.0.0.1 --port 0 --ready "$work/port" \
    2> "$work/server.err" &
server_pid=$!
for _ in $(seq 1 100); do
    [ -f "$work/port" ] && break
    sleep 0.1
done
if [ ! -f "$work/port" ]; then
    echo "the HTTP server did not start:" >&2
    cat "$work/server.err" >&2
    exit 1
fi
mkdir -p "$work/dl" "$work/zip"
chmod 700 "$work/zip"
# An archive whose image takes a while to inflate (512 MiB of zeros).
python3 - "$work/zip/fw.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("fw.img", "w", force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(512):
            f.write(block)
PY
"$bin" "$(cat "$work/port")" "$work/dl" "$work/zip/fw.zip"
