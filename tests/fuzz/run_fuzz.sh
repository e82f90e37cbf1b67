#!/usr/bin/env bash
# Runs a fuzz target for a bounded time over its seed corpus.
#   run_fuzz.sh BINARY SEED_DIR ARTIFACT_DIR [SECONDS]
# Exits 77 (skipped) when the target could not be built here.
set -u
bin=$1 seeds=$2 artifacts=$3 seconds=${4:-${PX_FUZZ_SECONDS:-60}}
if [ ! -x "$bin" ]; then
    echo "SKIP: $bin was not built (clang++ with libFuzzer is missing)"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pxfuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
# The minimised corpus kept by bench/fuzz_all.sh, when there is one.
corpus=$(cd "$(dirname "$0")" && pwd)/corpus/$(basename "$bin")
dirs=("$seeds")
[ -d "$corpus" ] && dirs+=("$corpus")
# New inputs go to the scratch folder; the committed seeds stay untouched.
"$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "${dirs[@]}"
