# Sourced by the benchmark scripts inside the test network: starts the
# simulated fleet $work/fleet.json on LAN 1 and waits until it listens.
# Sets peer_pid; exits with a message when the fleet does not start.
start_peer() {
    ip netns exec "$PX_NS_LAN1" python3 "$PX_PEER" --fleet "$work/fleet.json" \
        --log "$work/peer.jsonl" --ready "$work/ready" --iface lan1 2> "$work/peer.err" &
    peer_pid=$!
    for _ in $(seq 1 300); do
        [ -f "$work/ready" ] && break
        kill -0 "$peer_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -f "$work/ready" ]; then
        echo "the simulated fleet did not start:" >&2
        cat "$work/peer.err" >&2
        exit 1
    fi
}
