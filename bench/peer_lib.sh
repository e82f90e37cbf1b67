# Sourced by every benchmark script that talks to simulated servers.
#
# in_testnet LANS SCRIPT ARGS...
#     Outside the test network (PX_NS_WS unset): runs SCRIPT ARGS inside a new
#     one of LANS LANs (tools/testnet.sh, removed again afterwards) and exits
#     with its status. Inside: returns, and the script carries on.
# start_peer [DIR] [LOG]
#     Starts the simulated fleet DIR/fleet.json (DIR defaults to $work) on
#     LAN 1, logging to LOG (default DIR/peer.jsonl; "" for no log), and waits until it
#     listens. Sets peer_pid; exits with a message when the fleet does not
#     start.
# stop_peer
#     Stops that fleet; does nothing when none runs. Call it from the
#     script's EXIT trap.
peer_lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peer_pid=

in_testnet() {
    local lans=$1
    shift
    if [ -z "${PX_NS_WS:-}" ]; then
        exec "$peer_lib_root/tools/testnet.sh" run --lans "$lans" -- "$@"
    fi
}

start_peer() {
    local dir=${1:-$work}
    local log=${2-$dir/peer.jsonl}
    local args=(--fleet "$dir/fleet.json" --ready "$dir/ready" --iface lan1)
    [ -n "$log" ] && args+=(--log "$log")
    rm -f "$dir/ready"
    ip netns exec "$PX_NS_LAN1" python3 "$PX_PEER" "${args[@]}" 2> "$dir/peer.err" &
    peer_pid=$!
    for _ in $(seq 1 600); do
        [ -f "$dir/ready" ] && return 0
        kill -0 "$peer_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "the simulated fleet did not start:" >&2
    cat "$dir/peer.err" >&2
    exit 1
}

stop_peer() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    peer_pid=
    return 0
}
