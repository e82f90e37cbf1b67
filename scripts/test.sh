#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${PELNIX_BUILD_DIR:-$ROOT/build}

bash scripts/bootstrap.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$(nproc)"
mkdir -p "$ROOT/artifacts"
cd "$BUILD"
# Network-namespace tests must not run side by side with each other on 2 cores;
# ctest runs the suite one test at a time.
ctest --output-on-failure --timeout 1500 "$@"
