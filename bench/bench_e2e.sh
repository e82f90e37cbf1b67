#!/usr/bin/env bash
# Wall time of the end-to-end suite (no assertions): runs every ctest entry
# named e2e_* one after the other and prints each scenario's seconds, its
# result and the total.
#   bench/bench_e2e.sh [BUILD_DIR] [CTEST_REGEX]    (defaults: build/, ^e2e_)
# Needs what the scenarios need (root for the test network, Xvfb, xdotool,
# the accessibility bus); the scenarios run inside the test network.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
regex=${2:-^e2e_}
if [ ! -x "$build/bin/Pelnix" ]; then
    echo "Pelnix not built in $build (cmake --build $build --target Pelnix)" >&2
    exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$(date +%s.%N)
ctest --test-dir "$build" -R "$regex" --output-on-failure >"$log" 2>&1
status=$?
end=$(date +%s.%N)
# ctest's summary lines: "  1/16 Test #42: e2e_servers_appear ....   Passed   12.34 sec"
awk '/Test +#[0-9]+: / {
        for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) name = $(i + 1)
        secs = $(NF - 1); result = ($0 ~ /Passed/) ? "passed" : ($0 ~ /Not Run|Skipped/) ? "skipped" : "FAILED"
        printf "%-40s %8.1f s  %s\n", name, secs, result
        sum += secs
     }
     END { printf "%-40s %8.1f s\n", "sum of scenarios", sum }' "$log"
printf "%-40s %8.1f s\n" "wall time of the suite" "$(echo "$end - $start" | bc)"
grep -E '^[0-9]+% tests passed' "$log"
exit $status
