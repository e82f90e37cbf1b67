#!/usr/bin/env bash
# Runs one end-to-end scenario (tests/e2e/scenarios.py) with the real program
# inside a fresh test network, read and driven through the accessibility bus
# of a private session bus; window trees, screenshots and traces go to
# artifacts/e2e/.
#
#   tests/e2e/run.sh SCENARIO INSTALL_DIR [SCENARIO_FILE]
#
# INSTALL_DIR holds Pelnix and res/; SCENARIO_FILE (tests/e2e/scenarios.py
# unless given) names the scenarios, its folder's name the artifacts' folder.
#
# Exits 77 (skipped) where the machine cannot run it: not root, no Xvfb,
# xdotool or xdpyinfo, no session bus tools, no accessibility bus or no
# python3-pyatspi.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 SCENARIO INSTALL_DIR [SCENARIO_FILE]" >&2; exit 2; }
SCENARIOS=${3:-$ROOT/tests/e2e/scenarios.py}
ARTIFACTS=$ROOT/artifacts/$(basename "$(dirname "$SCENARIOS")")
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the network namespaces"; exit 77; }
for tool in Xvfb xdotool xdpyinfo dbus-run-session dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
# python3-pyatspi belongs to Debian's own interpreter.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
[ -x "$2/Pelnix" ] || { echo "e2e: no program at $2/Pelnix (build the target Pelnix)" >&2; exit 1; }
exec "$ROOT/tools/testnet.sh" run --lans 1 -- dbus-run-session -- /usr/bin/python3 \
    "$SCENARIOS" "$1" --bin "$2" --artifacts "$ARTIFACTS"
