#!/usr/bin/env bash
# Firmware download throughput: the program's downloader and curl fetch the
# same 200 MiB image from nginx in a LAN namespace, over the veth link once
# unshaped and once shaped to 100 Mbit/s with tc. Prints both throughputs and
# their ratio, and the downloader's peak memory.
#
#   bench/bench_download.sh [BUILD_DIR]        (root; runs inside tools/testnet.sh)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" != "--inner" ]; then
    BUILD=${1:-${PELNIX_BUILD_DIR:-$ROOT/build}}
    BIN=$BUILD/bench/bench_download
    if [ ! -x "$BIN" ]; then
        echo "bench_download is not built ($BIN)" >&2
        exit 1
    fi
    exec "$ROOT/tools/testnet.sh" run --lans 1 -- bash "${BASH_SOURCE[0]}" --inner "$BIN"
fi

BIN=$2
SIZE_MIB=${PX_BENCH_SIZE_MIB:-200}
PORT=8080
WORK=$(mktemp -d /tmp/pxbench.XXXXXX)
NGINX_PID=""
cleanup() {
    if [ -n "$NGINX_PID" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    ip netns exec "$PX_NS_LAN1" tc qdisc del dev lan1 root 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/root/Storage" "$WORK/dl" "$WORK/nginx"
head -c "${SIZE_MIB}M" /dev/urandom >"$WORK/root/Storage/fw.img"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    server { listen $PX_LAN1_IP:$PORT; root $WORK/root; }
}
CONF
ip netns exec "$PX_NS_LAN1" nginx -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf" \
    -e "$WORK/nginx/error.log" </dev/null &
NGINX_PID=$!
URL="http://$PX_LAN1_IP:$PORT/Storage/fw.img"
for _ in $(seq 1 100); do
    curl -s -o /dev/null --max-time 1 "http://$PX_LAN1_IP:$PORT/" && break
    sleep 0.1
done

ours() { # extra args for bench_download
    "$BIN" "$URL" "$WORK/dl" "$@"
}
curl_mbit() {
    local bps
    bps=$(curl -s -o "$WORK/dl/curl.img" -w '%{speed_download}' "$URL")
    rm -f "$WORK/dl/curl.img"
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
