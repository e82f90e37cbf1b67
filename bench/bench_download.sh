#!/usr/bin/env bash
# Firmware download throughput: the program's downloader and curl fetch the
# same 200 MiB image from nginx in a LAN namespace, over the veth link once
# unshaped and once shaped to 100 Mbit/s with tc. Prints both throughputs and
# their ratio, and the downloader's peak memory.
#
#   bench/bench_download.sh [BUILD_DIR]        (root; runs inside tools/testnet.sh)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$ROOT/bench/peer_lib.sh"
BUILD=$(cd "${1:-${PELNIX_BUILD_DIR:-$ROOT/build}}" && pwd)
BIN=$BUILD/bench/bench_download
need_built "$BIN" bench_download
in_testnet 1 "$0" "$BUILD"

SIZE_MIB=${PX_BENCH_SIZE_MIB:-200}
PORT=8080
make_work
NGINX_PID=""
on_exit() {
    if [ -n "$NGINX_PID" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    ip netns exec "$PX_NS_LAN1" tc qdisc del dev lan1 root 2>/dev/null || true
}

mkdir -p "$work/root/Storage" "$work/dl" "$work/nginx"
head -c "${SIZE_MIB}M" /dev/urandom >"$work/root/Storage/fw.img"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server { listen $PX_LAN1_IP:$PORT; root $work/root; }
}
CONF
ip netns exec "$PX_NS_LAN1" nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" \
    -e "$work/nginx/error.log" </dev/null &
NGINX_PID=$!
URL="http://$PX_LAN1_IP:$PORT/Storage/fw.img"
wait_until 100 curl -s -o /dev/null --max-time 1 "http://$PX_LAN1_IP:$PORT/" || true

ours() { # extra args for bench_download
    "$BIN" "$URL" "$work/dl" "$@"
}
curl_mbit() {
    local bps
    bps=$(curl -s -o "$work/dl/curl.img" -w '%{speed_download}' "$URL")
    rm -f "$work/dl/curl.img"
    awk -v b="$bps" 'BEGIN { printf "%.1f", b * 8 / 1e6 }'
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

row() { # label, extra args
    local label=$1
    shift
    local line mine theirs
    line=$(ours "$@")
    mine=$(echo "$line" | field mbit)
    RSS=$(echo "$line" | field maxrss_kib)
    theirs=$(curl_mbit)
    printf '%-34s %10s %10s %8s %10s\n' "$label" "$mine" "$theirs" \
        "$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')" "$RSS"
}

echo "image: ${SIZE_MIB} MiB from nginx at $PX_LAN1_IP (LAN namespace) over veth"
printf '%-34s %10s %10s %8s %10s\n' "link" "ours Mbit/s" "curl Mbit/s" "ratio" "maxrss KiB"
row "unshaped"
row "unshaped, no pause between blocks" --pause-us 0
ip netns exec "$PX_NS_LAN1" tc qdisc add dev lan1 root tbf rate 100mbit burst 64kb latency 100ms
row "shaped to 100 Mbit/s"
row "shaped, no pause between blocks" --pause-us 0
