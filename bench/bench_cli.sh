#!/usr/bin/env bash
# pelnix-cli discover: wall time of the whole program with 1, 100 and 1000
# simulated servers on LAN 1 of the test network, for the desktop program's
# full schedule (requests at 0, 200 and 600 ms; listening ends at 600 ms) and
# for searches that stop after a quiet period, with the servers found.
#   bench/bench_cli.sh [BUILD_DIR] [RUNS]
# Needs root (network namespaces); everything runs inside them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
cli=$build/bin/pelnix-cli

. "$here/peer_lib.sh"
need_built "$cli" pelnix-cli
in_testnet 1 "$0" "$build" "$runs"

# Inside the workstation namespace from here on.
make_work
mkdir -p "$work/res"
printf '[Setting]\n[Info]\n' > "$work/res/Pelnix.ini"

start_fleet() {
    local n=$1
    python3 "$root/tools/make_fleet.py" "$n" --out "$work/fleet.json" || return 1
    start_peer "$work" ""
}

# One run: prints "<wall ms> <servers found>".
one_run() {
    local t0 t1 found
    t0=$(date +%s%N)
    "$cli" --res-dir "$work/res" discover --json "$@" > "$work/out.json" 2> /dev/null
    t1=$(date +%s%N)
    found=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$work/out.json")
    echo "$(( (t1 - t0) / 1000000 )) $found"
}

# Median wall time and the smallest count found over $runs runs.
measure() {
    local label=$1; shift
    local times=() founds=() r line
    for r in $(seq 1 "$runs"); do
        line=$(one_run "$@")
        times+=("${line% *}")
        founds+=("${line#* }")
    done
    local median min
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    min=$(printf '%s\n' "${founds[@]}" | sort -n | head -1)
    printf '%7s  %-34s %7s ms %9s\n' "$n" "$label" "$median" "$min"
}

printf '%7s  %-34s %10s %9s\n' servers search "wall" found
for n in 1 100 1000; do
    start_fleet "$n" || exit 1
    measure "full schedule (--timeout 0.6)" --timeout 0.6
    measure "full schedule + 400 ms (--timeout 1)" --timeout 1
    measure "quiet 50 ms (--quiet 50)" --quiet 50
    measure "quiet 100 ms (--quiet 100)" --quiet 100
    measure "quiet 250 ms (--quiet 250)" --quiet 250
    stop_peer
done
echo "(median of $runs runs each; found = fewest servers found in a run)"
