#!/usr/bin/env bash
# Runs one scenario of tests/a11y/scenarios.py: the real program in a fresh
# test network, read and driven through the accessibility bus of a private
# session bus. Output goes to artifacts/a11y/.
#
#   tests/a11y/run.sh SCENARIO INSTALL_DIR      (INSTALL_DIR holds Pelnix and res/)
#
# Exits 77 (skipped) where the machine cannot run it: not root, no Xvfb, no
# session bus tools, no accessibility bus or no python3-pyatspi.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 SCENARIO INSTALL_DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the network namespaces"; exit 77; }
for tool in Xvfb xdotool xdpyinfo dbus-run-session dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
# python3-pyatspi belongs to Debian's own interpreter.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
[ -x "$2/Pelnix" ] || { echo "a11y: no program at $2/Pelnix (build the target Pelnix)" >&2; exit 1; }
exec "$ROOT/tools/testnet.sh" run --lans 1 -- dbus-run-session -- /usr/bin/python3 \
    "$ROOT/tests/a11y/scenarios.py" "$1" --bin "$2" --artifacts "$ROOT/artifacts/a11y"
