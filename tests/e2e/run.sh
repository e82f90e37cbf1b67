#!/usr/bin/env bash
# Runs one end-to-end scenario (tests/e2e/scenarios.py) with the real program
# inside a fresh test network; screenshots and traces go to artifacts/e2e/.
#
#   tests/e2e/run.sh SCENARIO INSTALL_DIR      (INSTALL_DIR holds Pelnix and res/)
#
# Exits 77 (skipped) where the machine cannot run it: not root, or no Xvfb,
# xdotool or xdpyinfo.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 SCENARIO INSTALL_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the network namespaces"; exit 77; }
for tool in Xvfb xdotool xdpyinfo python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$2/Pelnix" ] || { echo "e2e: no program at $2/Pelnix (build the target Pelnix)" >&2; exit 1; }
exec "$ROOT/tools/testnet.sh" run --lans 1 -- python3 "$ROOT/tests/e2e/scenarios.py" "$1" \
    --bin "$2" --artifacts "$ROOT/artifacts/e2e"
