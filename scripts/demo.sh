#!/usr/bin/env bash
# Builds Pelnix and runs it on a private test network of simulated servers.
#
#   scripts/demo.sh
#
# The network (tools/testnet.sh) and the fleet (tools/fleets/demo.json, served
# by tools/peer.py) live in their own namespaces with 10.x addresses; nothing
# is sent on the machine's real network. The program opens on $DISPLAY; with no
# display it runs on a virtual one and a screenshot is saved to artifacts/.
# Everything is removed when the program exits (or on Ctrl-C).
#
# Environment: PELNIX_BUILD_DIR (default build/), DEMO_FLEET (default
# tools/fleets/demo.json), DEMO_SECONDS (how long a run without display lasts
# before its screenshot, default 14), and the program's own variables
# (PELNIX_LANGUAGE, WXTRACE, ...), which are passed on.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${PELNIX_BUILD_DIR:-$ROOT/build}
FLEET=${DEMO_FLEET:-$ROOT/tools/fleets/demo.json}
SECONDS_HEADLESS=${DEMO_SECONDS:-14}
ARTIFACTS=$ROOT/artifacts

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "demo: needs root (network namespaces) or sudo" >&2; exit 1; }
    SUDO="sudo"
fi

echo "demo: installing what is missing"
bash scripts/bootstrap.sh

echo "demo: building"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target Pelnix pelnix_resources
[ -x "$BUILD/bin/Pelnix" ] || { echo "demo: $BUILD/bin/Pelnix was not built" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelnix-demo.XXXXXX")
NET_NAME=""
PEER_PID=""
XVFB_PID=""
APP_PID=""

cleanup() {
    trap '' INT TERM HUP
    [ -n "$APP_PID" ] && $SUDO kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
    [ -n "$PEER_PID" ] && $SUDO kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
    # Removes whatever is still running inside the namespaces, then them.
    [ -n "$NET_NAME" ] && $SUDO "$ROOT/tools/testnet.sh" down "$NET_NAME" >/dev/null 2>&1
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
    true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "demo: building the test network"
NET_VARS=$($SUDO "$ROOT/tools/testnet.sh" up --lans 1) || {
    rc=$?
    echo "demo: the test network could not be built" >&2
    exit "$rc"
}
eval "$NET_VARS"
NET_NAME=$PX_NET_NAME

echo "demo: starting the simulated servers ($(basename "$FLEET"))"
$SUDO ip netns exec "$PX_NS_LAN1" python3 "$PX_PEER" --fleet "$FLEET" \
    --log "$WORK/peer.jsonl" --ready "$WORK/peer.ready" --iface lan1 \
    >"$WORK/peer.out" 2>&1 &
PEER_PID=$!
for _ in $(seq 1 150); do
    [ -s "$WORK/peer.ready" ] && break
    $SUDO kill -0 "$PEER_PID" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$WORK/peer.ready" ]; then
    echo "demo: the simulated servers did not start:" >&2
    cat "$WORK/peer.out" >&2
    exit 1
fi

# A display: the user's, or a virtual one.
HEADLESS=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "demo: opening Pelnix on $DISPLAY"
else
    HEADLESS=1
    n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    export DISPLAY=":$n"
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -noreset -nolisten tcp >"$WORK/xvfb.out" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    echo "demo: no display; running on the virtual display $DISPLAY"
fi

# The program runs from its installation folder, inside the workstation
# namespace, as the user who started the demo.
RUN_AS=()
if [ -n "$SUDO" ]; then
    RUN_AS=(runuser -u "$(id -un)" --)
fi
APP_ENV=(env "DISPLAY=$DISPLAY" "NO_AT_BRIDGE=1")
[ -n "${XAUTHORITY:-}" ] && APP_ENV+=("XAUTHORITY=$XAUTHORITY")
for v in PELNIX_LANGUAGE PELNIX_NETWORK_DEVICE_MAP WXTRACE LANG LC_ALL LOCPATH HOME; do
    [ -n "${!v+x}" ] && APP_ENV+=("$v=${!v}")
done

cd "$BUILD/bin"
$SUDO ip netns exec "$PX_NS_WS" "${RUN_AS[@]}" "${APP_ENV[@]}" ./Pelnix &
APP_PID=$!

if [ "$HEADLESS" -eq 1 ]; then
    mkdir -p "$ARTIFACTS"
    stamp=$(date +%Y%m%d-%H%M%S)
    sleep 4
    import -display "$DISPLAY" -window root "$ARTIFACTS/demo-$stamp-searching.png" 2>/dev/null || true
    sleep $((SECONDS_HEADLESS > 4 ? SECONDS_HEADLESS - 4 : 1))
    import -display "$DISPLAY" -window root "$ARTIFACTS/demo-$stamp.png" 2>/dev/null || true
    echo "demo: screenshots in $ARTIFACTS/demo-$stamp-searching.png and demo-$stamp.png"
    $SUDO kill "$APP_PID" 2>/dev/null || true
fi
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
echo "demo: Pelnix ended; cleaning up"
