#!/usr/bin/env bash
# Builds the tests with a sanitizer (clang) in a build folder of its own and
# runs the unit, test-network and in-process GUI tests under it. Any sanitizer
# report fails the run, also one from a child process or a test that passed.
#
#   scripts/sanitize.sh [address|thread] [ctest arguments...]
#
#   address  -fsanitize=address,undefined (leaks included), folder build-asan/
#   thread   -fsanitize=thread, folder build-tsan/
#
# Reports are written to <build>/sanitizer-logs/ (one file per process) and
# listed at the end. Suppressions: tests/sanitizer/ (only for reports inside
# the toolkit, GTK, GLib, fontconfig and the C library).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
KIND=${1:-address}
[ $# -gt 0 ] && shift

case "$KIND" in
    address)
        BUILD=${PELNIX_SAN_BUILD_DIR:-$ROOT/build-asan}
        FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
        ;;
    thread)
        BUILD=${PELNIX_SAN_BUILD_DIR:-$ROOT/build-tsan}
        FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
        ;;
    *)
        echo "usage: $0 [address|thread] [ctest arguments...]" >&2
        exit 2
        ;;
esac

command -v clang++ >/dev/null || { echo "sanitize: clang++ is not installed (scripts/bootstrap.sh)" >&2; exit 1; }
LAUNCHER=()
if command -v ccache >/dev/null; then
    LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${LAUNCHER[@]}" \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" \
    -DPELNIX_BUILD_BENCH=OFF -DPELNIX_BUILD_FUZZ=OFF >/dev/null
cmake --build "$BUILD" -j "${PELNIX_SAN_JOBS:-$(nproc)}"

LOGS=$BUILD/sanitizer-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"
SUPP=$ROOT/tests/sanitizer
# exitcode: a report makes the process fail even where the test itself passed;
# log_path: reports of child processes (the command-line program, servers
# started by tests) land in the folder scanned below.
# One file per process, named after the sanitizer kind (the runtimes read each
# other's options, so every variable names the same prefix).
COMMON="exitcode=66:print_stacktrace=1:symbolize=1:log_path=$LOGS/$KIND"
export UBSAN_OPTIONS="halt_on_error=1:$COMMON"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:$COMMON"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0:$COMMON"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp:print_suppressions=0:$COMMON"

# Unit, test-network and in-process GUI tests; not the end-to-end scenarios,
# the package check or the fuzzers (they carry their own sanitizers).
set +e
(cd "$BUILD" && ctest --output-on-failure --timeout 1500 \
    -R '^(unit|netns|gui)_' "$@")
rc=$?
set -e

reports=$(find "$LOGS" -type f -size +0 | sort)
if [ -n "$reports" ]; then
    echo "sanitize: reports of $KIND sanitizer:"
    for f in $reports; do
        echo "=== $f"
        head -60 "$f"
    done
    echo "sanitize: FAILED ($(echo "$reports" | wc -l) report files in $LOGS)"
    exit 1
fi
if [ $rc -ne 0 ]; then
    echo "sanitize: FAILED (ctest exit status $rc)"
    exit $rc
fi
echo "sanitize: clean ($KIND)"
