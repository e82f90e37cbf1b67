# Sourced by every benchmark script: the preamble they share.
#
# in_testnet LANS SCRIPT ARGS...
#     Outside the test network (PX_NS_WS unset): runs SCRIPT ARGS inside a new
#     one of LANS LANs (tools/testnet.sh, removed again afterwards) and exits
#     with its status. Inside: returns, and the script carries on.
# testnet_exec LANS CMD ARGS...
#     Runs CMD ARGS in place of the script, inside a new test network of LANS
#     LANs (or directly when the script already runs inside one).
# wait_until TRIES CMD ARGS...
#     Runs CMD ARGS every 0.1 s until it succeeds, at most TRIES times;
#     returns its last status.
# need_built FILE TARGET
#     Exits with a message when the program FILE (built by TARGET) is missing.
# need_tools TOOL...
#     Prints "SKIP: TOOL is not installed" and exits 77 when one is missing.
# make_work [PREFIX]
#     Makes the temporary folder $work and sets an EXIT trap that calls the
#     script's own function on_exit (when it defines one), stops the fleet and
#     removes $work.
# start_peer [DIR] [LOG] [PEER ARGS...]
#     Starts the simulated fleet DIR/fleet.json (DIR defaults to $work) on
#     LAN 1, logging to LOG (default DIR/peer.jsonl; "" for no log), with
#     further arguments for tools/peer.py (--control SOCK, say), and waits until it
#     listens. Sets peer_pid; exits with a message when the fleet does not
#     start.
# stop_peer
#     Stops that fleet; does nothing when none runs (the trap of make_work
#     calls it).
peer_lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peer_pid=

in_testnet() {
    local lans=$1
    shift
    if [ -z "${PX_NS_WS:-}" ]; then
        exec "$peer_lib_root/tools/testnet.sh" run --lans "$lans" -- "$@"
    fi
}

testnet_exec() {
    in_testnet "$@"
    shift
    exec "$@"
}

wait_until() {
    local tries=$1
    shift
    local i
    for ((i = 1; ; i++)); do
        "$@" && return 0
        [ "$i" -ge "$tries" ] && return 1
        sleep 0.1
    done
}

need_built() {
    [ -x "$1" ] && return 0
    echo "$1 is not built (cmake --build <build dir> --target $2)" >&2
    exit 1
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/${1:-pxbench}.XXXXXX")
    trap peer_lib_exit EXIT
}

peer_lib_exit() {
    if declare -F on_exit >/dev/null; then on_exit || true; fi
    stop_peer
    [ -n "${work:-}" ] && rm -rf "$work"
    return 0
}

start_peer() {
    local dir=${1:-$work}
    local log=${2-$dir/peer.jsonl}
    local args=(--fleet "$dir/fleet.json" --ready "$dir/ready" --iface lan1)
    [ -n "$log" ] && args+=(--log "$log")
    [ $# -gt 2 ] && args+=("${@:3}")
    rm -f "$dir/ready"
    ip netns exec "$PX_NS_LAN1" python3 "$PX_PEER" "${args[@]}" 2> "$dir/peer.err" &
    peer_pid=$!
    wait_until 600 peer_lib_ready "$dir/ready"
    [ -f "$dir/ready" ] && return 0
    echo "the simulated fleet did not start:" >&2
    cat "$dir/peer.err" >&2
    exit 1
}

# Ready file there, or the fleet gone (then 0 as well: nothing to wait for).
peer_lib_ready() {
    [ -f "$1" ] || ! kill -0 "$peer_pid" 2>/dev/null
}

stop_peer() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
    fi
    peer_pid=
    return 0
}
