#!/usr/bin/env bash
# Cancel and time-limit figures of the HTTP client and the firmware download,
# against the misbehaving HTTP server on loopback.
#   bench/bench_cancel.sh [BUILD_DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
bin=$build/bench/bench_cancel

. "$here/peer_lib.sh"
need_built "$bin" bench_cancel
make_work
server_pid=
on_exit() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
}
python3 "$root/tools/hostile_http.py" --bind 127.0.0.1 --port 0 --ready "$work/port" \
    2> "$work/server.err" &
server_pid=$!
if ! wait_until 100 test -f "$work/port"; then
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
