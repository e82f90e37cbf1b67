#!/usr/bin/env bash
# Endurance of repeated searches: ROUNDS searches (default 10 000) in one
# process against a fleet of N simulated servers (default 100) that come and
# go and restart with new addresses while it runs (bench/fleet_churn.py).
# Prints resident memory, open descriptors and threads of the searching
# process at the start (after WARMUP rounds, default 200, in which its records
# of the servers reach their working size) and after its last round, with
# PASS/FAIL per figure (memory may grow by 2 % at most, descriptors and
# threads not at all).
#   bench/bench_endurance.sh [BUILD_DIR] [ROUNDS] [N] [TIMEOUT_MS] [QUIET_MS] [WARMUP]
# A round listens until nothing new arrived for QUIET_MS (default 60; the
# watch's own is 700), at most TIMEOUT_MS (default 1000): 100 servers answer
# within a few ms, a round takes about 80 ms, 10 000 rounds about 14 minutes.
# Needs root (network namespaces); everything runs inside them and stops by
# itself.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
rounds=${2:-10000}
count=${3:-100}
timeout_ms=${4:-1000}
quiet_ms=${5:-60}
warmup=${6:-200}
bin=$build/bench/bench_endurance

. "$here/peer_lib.sh"
need_built "$bin" bench_endurance
in_testnet 1 "$0" "$build" "$rounds" "$count" "$timeout_ms" "$quiet_ms" "$warmup"

# Inside the workstation namespace from here on.
make_work pxbench-endurance
churn_pid=
on_exit() {
    touch "$work/stop"
    [ -n "$churn_pid" ] && wait "$churn_pid" 2>/dev/null
}

python3 "$root/tools/make_fleet.py" "$count" --incomplete-every 10 --out "$work/fleet.json" || exit 1
start_peer "$work" "" --control "$work/control"

# The churn stops by itself after this long at the latest.
python3 "$here/fleet_churn.py" --control "$work/control" --fleet "$work/fleet.json" \
    --stop-file "$work/stop" --seconds 3600 &
churn_pid=$!

"$bin" "$rounds" "$timeout_ms" "$quiet_ms" "$warmup"
rc=$?
touch "$work/stop"
wait "$churn_pid"
churn_pid=
exit $rc
