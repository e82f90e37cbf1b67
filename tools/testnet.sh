#!/usr/bin/env bash
# Test network: a workstation namespace joined by veth pairs to one or two LAN
# namespaces, so that broadcasts and requests never leave this machine.
#
#   testnet.sh run [--lans 1|2|3] -- CMD [ARGS...]   build, run CMD in the workstation
#                                                  namespace, tear down, exit with CMD's status
#   testnet.sh up [--lans 1|2|3]                     build and print the variables (shell syntax)
#   testnet.sh down NAME                           tear down what `up` printed as PX_NET_NAME
#
# --lans 3 is --lans 2 plus a third LAN (10.43.0.0/16) that is no neighbour of
# the workstation: it lies behind LAN 2's namespace, which routes (and forwards
# directed broadcasts) between 10.42 and 10.43.
#
# Without root or `ip netns` it prints "SKIP: <reason>" and exits 77.
set -u

TOOLS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
IP=${IP:-ip}

usage() {
    echo "usage: $0 run [--lans 1|2|3] -- CMD [ARGS...] | up [--lans 1|2|3] | down NAME" >&2
    exit 2
}

skip() {
    echo "SKIP: $*"
    exit 77
}

check_capable() {
    [ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
    command -v "$IP" >/dev/null 2>&1 || skip "ip (iproute2) is not installed"
    "$IP" netns list >/dev/null 2>&1 || skip "ip netns is not usable here"
}

# Namespace names of one network, derived from its name.
ns_names() {
    NS_WS="$1-ws"
    NS_LAN1="$1-lan1"
    NS_LAN2="$1-lan2"
    NS_LAN3="$1-lan3"
}

ns_exists() {
    "$IP" netns list 2>/dev/null | awk '{print $1}' | grep -qxF "$1"
}

# Stops every process still inside a namespace (TERM, then KILL), then deletes it.
remove_ns() {
    local ns=$1
    local -a pids
    ns_exists "$ns" || return 0
    mapfile -t pids < <("$IP" netns pids "$ns" 2>/dev/null)
    if [ ${#pids[@]} -gt 0 ]; then
        kill -TERM "${pids[@]}" 2>/dev/null
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            mapfile -t pids < <("$IP" netns pids "$ns" 2>/dev/null)
            [ ${#pids[@]} -eq 0 ] && break
            sleep 0.1
        done
        if [ ${#pids[@]} -gt 0 ]; then
            kill -KILL "${pids[@]}" 2>/dev/null
            for _ in 1 2 3 4 5 6 7 8 9 10; do
                [ -z "$("$IP" netns pids "$ns" 2>/dev/null)" ] && break
                sleep 0.1
            done
        fi
    fi
    "$IP" netns del "$ns" 2>/dev/null
}

teardown() {
    ns_names "$1"
    # LANs first: their veth ends vanish with them, and so do the workstation's.
    remove_ns "$NS_LAN3"
    remove_ns "$NS_LAN2"
    remove_ns "$NS_LAN1"
    remove_ns "$NS_WS"
}

# Removes networks left behind by `run` processes that no longer exist (for
# instance a test runner that killed a run with SIGKILL). Names made by `up` are
# never touched here: their creator ends on purpose.
reap_stale_runs() {
    local ns pid
    for ns in $("$IP" netns list 2>/dev/null | awk '{print $1}' | grep -E '^pxt[0-9]+-[0-9]+-ws$'); do
        pid=${ns#pxt}
        pid=${pid%%-*}
        if ! kill -0 "$pid" 2>/dev/null; then
            teardown "${ns%-ws}"
        fi
    done
}

sysctl_in() {
    # Best effort: some keys are read-only or absent in a child namespace.
    "$IP" netns exec "$1" sysctl -q -w "$2" >/dev/null 2>&1 || true
}

tune_ns() {
    local ns=$1
    "$IP" -n "$ns" link set lo up || return 1
    sysctl_in "$ns" net.ipv4.conf.all.rp_filter=0
    sysctl_in "$ns" net.ipv4.conf.default.rp_filter=0
    # Several hundred replies to one broadcast arrive within a millisecond.
    sysctl_in "$ns" net.core.rmem_max=16777216
    sysctl_in "$ns" net.core.rmem_default=1048576
    sysctl_in "$ns" net.ipv6.conf.all.disable_ipv6=1
    sysctl_in "$ns" net.ipv6.conf.default.disable_ipv6=1
}

# link <n>: veth wsN (workstation, 10.4N.0.1/16) <-> lanN (LAN N, 10.4N.0.2/16).
link_lan() {
    local n=$1 lan_ns=$2
    "$IP" -n "$NS_WS" link add "ws$n" type veth peer name "lan$n" netns "$lan_ns" || return 1
    sysctl_in "$NS_WS" "net.ipv4.conf.ws$n.rp_filter=0"
    sysctl_in "$lan_ns" "net.ipv4.conf.lan$n.rp_filter=0"
    "$IP" -n "$NS_WS" addr add "10.4$n.0.1/16" broadcast + dev "ws$n" || return 1
    "$IP" -n "$lan_ns" addr add "10.4$n.0.2/16" broadcast + dev "lan$n" || return 1
    "$IP" -n "$NS_WS" link set "ws$n" up || return 1
    "$IP" -n "$lan_ns" link set "lan$n" up || return 1
    # 255.255.255.255 needs a route; the LAN side answers through its only link.
    "$IP" -n "$lan_ns" route add default dev "lan$n" || return 1
}

build() {
    local name=$1 lans=$2
    ns_names "$name"
    "$IP" netns add "$NS_WS" || return 1
    "$IP" netns add "$NS_LAN1" || return 1
    tune_ns "$NS_WS" || return 1
    tune_ns "$NS_LAN1" || return 1
    link_lan 1 "$NS_LAN1" || return 1
    if [ "$lans" -ge 2 ]; then
        "$IP" netns add "$NS_LAN2" || return 1
        tune_ns "$NS_LAN2" || return 1
        link_lan 2 "$NS_LAN2" || return 1
    fi
    "$IP" -n "$NS_WS" route add default dev ws1 || return 1
    if [ "$lans" = 3 ]; then
        build_routed_lan || return 1
    fi
}

# LAN 3 behind LAN 2: veth rt3 (LAN 2, 10.43.0.1/16) <-> lan3 (LAN 3, 10.43.0.2/16).
build_routed_lan() {
    "$IP" netns add "$NS_LAN3" || return 1
    tune_ns "$NS_LAN3" || return 1
    "$IP" -n "$NS_LAN2" link add rt3 type veth peer name lan3 netns "$NS_LAN3" || return 1
    "$IP" -n "$NS_LAN2" addr add 10.43.0.1/16 broadcast + dev rt3 || return 1
    "$IP" -n "$NS_LAN3" addr add 10.43.0.2/16 broadcast + dev lan3 || return 1
    "$IP" -n "$NS_LAN2" link set rt3 up || return 1
    "$IP" -n "$NS_LAN3" link set lan3 up || return 1
    "$IP" netns exec "$NS_LAN2" sysctl -q -w net.ipv4.ip_forward=1 >/dev/null || return 1
    local key
    for key in all.bc_forwarding default.bc_forwarding lan2.bc_forwarding rt3.bc_forwarding \
               rt3.rp_filter; do
        sysctl_in "$NS_LAN2" "net.ipv4.conf.$key=$([ "$key" = rt3.rp_filter ] && echo 0 || echo 1)"
    done
    "$IP" -n "$NS_LAN3" route add default via 10.43.0.1 dev lan3 || return 1
    "$IP" -n "$NS_WS" route add 10.43.0.0/16 via 10.42.0.2 dev ws2 || return 1
}

export_vars() {
    local name=$1 lans=$2
    ns_names "$name"
    export PX_NET_NAME="$name"
    export PX_NS_WS="$NS_WS"
    export PX_NS_LAN1="$NS_LAN1"
    export PX_WS_IP1=10.41.0.1
    export PX_LAN1_IP=10.41.0.2
    export PX_LAN1_NET=10.41
    if [ "$lans" -ge 2 ]; then
        export PX_NS_LAN2="$NS_LAN2"
        export PX_WS_IP2=10.42.0.1
        export PX_LAN2_IP=10.42.0.2
        export PX_LAN2_NET=10.42
    else
        export PX_NS_LAN2="" PX_WS_IP2="" PX_LAN2_IP="" PX_LAN2_NET=""
    fi
    if [ "$lans" = 3 ]; then
        export PX_NS_LAN3="$NS_LAN3" PX_LAN3_IP=10.43.0.2 PX_LAN3_NET=10.43
    else
        export PX_NS_LAN3="" PX_LAN3_IP="" PX_LAN3_NET=""
    fi
    export PX_PEER="$TOOLS_DIR/peer.py"
    export PX_TOOLS="$TOOLS_DIR"
}

parse_lans() {
    LANS=1
    while [ $# -gt 0 ]; do
        case "$1" in
            --lans) [ $# -ge 2 ] || usage; LANS=$2; shift 2 ;;
            --lans=*) LANS=${1#--lans=}; shift ;;
            --) shift; break ;;
            *) break ;;
        esac
    done
    case "$LANS" in 1|2|3) ;; *) usage ;; esac
    REST=("$@")
}

cmd_run() {
    parse_lans "$@"
    set -- "${REST[@]}"
    [ $# -gt 0 ] || usage
    check_capable
    reap_stale_runs

    local name="pxt$$-$RANDOM"
    while ns_exists "$name-ws"; do name="pxt$$-$RANDOM"; done
    NET_NAME=$name
    CHILD=""
    trap 'on_exit' EXIT
    trap 'on_signal 130' INT
    trap 'on_signal 143' TERM
    trap 'on_signal 129' HUP

    if ! build "$name" "$LANS"; then
        echo "testnet: could not build the test network" >&2
        exit 1
    fi
    export_vars "$name" "$LANS"

    # In the background so that a signal reaches the trap at once.
    "$IP" netns exec "$PX_NS_WS" "$@" <&0 &
    CHILD=$!
    local rc
    wait "$CHILD"
    rc=$?
    # A signal interrupts `wait`; the handler has exited by then.
    CHILD=""
    exit "$rc"
}

on_signal() {
    if [ -n "${CHILD:-}" ]; then
        kill -TERM "$CHILD" 2>/dev/null
        wait "$CHILD" 2>/dev/null
        CHILD=""
    fi
    exit "$1"
}

on_exit() {
    trap '' INT TERM HUP
    if [ -n "${CHILD:-}" ]; then
        kill -TERM "$CHILD" 2>/dev/null
        wait "$CHILD" 2>/dev/null
    fi
    [ -n "${NET_NAME:-}" ] && teardown "$NET_NAME"
}

cmd_up() {
    parse_lans "$@"
    check_capable
    local name="pxu$$"
    while ns_exists "$name-ws"; do name="pxu$$-$RANDOM"; done
    if ! build "$name" "$LANS"; then
        teardown "$name"
        echo "testnet: could not build the test network" >&2
        exit 1
    fi
    export_vars "$name" "$LANS"
    local v
    for v in PX_NET_NAME PX_NS_WS PX_NS_LAN1 PX_NS_LAN2 PX_WS_IP1 PX_WS_IP2 PX_LAN1_IP \
             PX_LAN2_IP PX_LAN1_NET PX_LAN2_NET PX_NS_LAN3 PX_LAN3_IP PX_LAN3_NET PX_PEER \
             PX_TOOLS; do
        printf 'export %s=%q\n' "$v" "${!v}"
    done
}

cmd_down() {
    [ $# -eq 1 ] || usage
    check_capable
    case "$1" in
        px*) ;;
        *) echo "testnet: $1 is not a test network name" >&2; exit 2 ;;
    esac
    teardown "$1"
}

[ $# -gt 0 ] || usage
action=$1
shift
case "$action" in
    run) cmd_run "$@" ;;
    up) cmd_up "$@" ;;
    down) cmd_down "$@" ;;
    *) usage ;;
esac
