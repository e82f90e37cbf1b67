#!/usr/bin/env bash
# Long fuzzing: every libFuzzer target of tests/fuzz/ (those its CMakeLists
# declares with px_fuzz) for SECONDS each, two at a time, starting from its
# seed inputs and its kept corpus. Afterwards the new inputs are merged into a
# minimised corpus under tests/fuzz/corpus/<target>/ (only inputs that add
# coverage beyond the seeds), and a line per target gives executions,
# coverage and findings. Findings (crash, leak, time-out, out-of-memory
# inputs) are kept under the output folder and make the script fail.
#
#   bench/fuzz_all.sh [SECONDS] [TARGET...]
#
# Environment: PX_FUZZ_BUILD (build folder, default build/), PX_FUZZ_JOBS
# (targets at a time, default 2), PX_FUZZ_RUNS (stop a target after this many
# executions, default 10000000), PX_FUZZ_OUT (logs and findings, default
# artifacts/fuzz/). Run it under `nice` on a shared machine.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-600}
[ $# -gt 0 ] && shift
build=${PX_FUZZ_BUILD:-$root/build}
jobs=${PX_FUZZ_JOBS:-2}
runs=${PX_FUZZ_RUNS:-10000000}
out=${PX_FUZZ_OUT:-$root/artifacts/fuzz}
fuzzdir=$root/tests/fuzz

case "$seconds" in
    ''|*[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac

# name and seed folder of every declared target
declare -A seeds_of
targets=()
while read -r name seeds; do
    seeds_of[$name]=$seeds
    targets+=("$name")
done < <(sed -n 's/^px_fuzz(\([a-z_0-9]*\) [0-9]* \([^ )]*\).*/\1 \2/p' "$fuzzdir/CMakeLists.txt")
if [ $# -gt 0 ]; then
    for t in "$@"; do
        [ -n "${seeds_of[$t]:-}" ] || { echo "fuzz_all: no target $t" >&2; exit 2; }
    done
    targets=("$@")
fi

[ -f "$build/CMakeCache.txt" ] || { echo "fuzz_all: $build is not configured (cmake -S . -B build ...)" >&2; exit 1; }
build_targets=()
for t in "${targets[@]}"; do build_targets+=("build_$t"); done
if ! cmake --build "$build" -j "$jobs" --target "${build_targets[@]}" >/dev/null; then
    echo "fuzz_all: the fuzz targets did not build (clang++ and libclang-rt needed)" >&2
    exit 1
fi

mkdir -p "$out"

# Runs one target and writes its summary line to $out/<target>/summary.
fuzz_one() {
    local name=$1
    local bin=$build/tests/fuzz/$name
    local seeds=$fuzzdir/${seeds_of[$name]}
    local corpus=$fuzzdir/corpus/$name
    local dir=$out/$name
    rm -rf "$dir"
    mkdir -p "$dir/new" "$dir/artifacts" "$dir/merged" "$corpus"
    local before
    before=$(find "$corpus" -type f | wc -l)
    local start=$SECONDS
    "$bin" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
        "$dir/new" "$corpus" "$seeds" >"$dir/log" 2>&1
    local rc=$?
    local took=$((SECONDS - start))

    # Minimise: the seeds are the baseline; only inputs that add coverage to
    # them (from the kept corpus and this run) stay in the corpus.
    cp "$seeds"/* "$dir/merged/" 2>/dev/null
    "$bin" -merge=1 -timeout=10 -rss_limit_mb=2048 "$dir/merged" "$corpus" "$dir/new" \
        >"$dir/merge.log" 2>&1
    local mrc=$?
    if [ $mrc -eq 0 ]; then
        for s in "$seeds"/*; do rm -f "$dir/merged/$(basename "$s")"; done
        find "$corpus" -type f -delete
        cp "$dir/merged"/* "$corpus/" 2>/dev/null
    fi
    local after
    after=$(find "$corpus" -type f | wc -l)

    local execs cov ft findings
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    cov=$(grep -o ' cov: [0-9]*' "$dir/log" | tail -1 | tr -dc 0-9)
    ft=$(grep -o ' ft: [0-9]*' "$dir/log" | tail -1 | tr -dc 0-9)
    findings=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    local verdict=ok
    if [ "$findings" -gt 0 ] || [ $rc -ne 0 ]; then verdict="FINDING (exit $rc)"; fi
    [ $mrc -ne 0 ] && verdict="$verdict, merge failed"
    printf '%-22s %6ss %12s %10s %6s %7s %6s -> %-6s %s\n' "$name" "$took" "${execs:-?}" \
        "$(( ${execs:-0} / (took > 0 ? took : 1) ))" "${cov:-?}" "${ft:-?}" "$before" "$after" \
        "$verdict" >"$dir/summary"
    [ "$findings" -gt 0 ] && find "$dir/artifacts" -type f | sed 's/^/    /' >>"$dir/summary"
    cat "$dir/summary"
}

echo "fuzz_all: ${#targets[@]} targets, $seconds s each (at most $runs runs), $jobs at a time"
printf '%-22s %7s %12s %10s %6s %7s %16s %s\n' target time executions execs/s cov ft corpus result
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    fuzz_one "$t" &
done
wait

echo "--- summary (logs in $out)"
status=0
for t in "${targets[@]}"; do
    if [ -f "$out/$t/summary" ]; then
        cat "$out/$t/summary"
        grep -q FINDING "$out/$t/summary" && status=1
    else
        echo "$t: no result"; status=1
    fi
done
exit $status
