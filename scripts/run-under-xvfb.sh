#!/usr/bin/env bash
# Runs a command under a private virtual X display (no window manager).
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
  echo "SKIP: xvfb-run is not installed"; exit 77
fi
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$@"
