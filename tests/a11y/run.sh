#!/usr/bin/env bash
# Runs one scenario of tests/a11y/scenarios.py the way tests/e2e/run.sh runs
# the end-to-end scenarios (the real program in a fresh test network, read
# and driven through the accessibility bus). Output goes to artifacts/a11y/.
#
#   tests/a11y/run.sh SCENARIO INSTALL_DIR      (INSTALL_DIR holds Pelnix and res/)
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exec "$ROOT/tests/e2e/run.sh" "$@" "$ROOT/tests/a11y/scenarios.py"
