#!/usr/bin/env bash
# Runs a command under a private virtual X display (no window manager).
# PELNIX_XVFB_SCREEN sets the screen (default 1280x800x24).
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
  echo "SKIP: xvfb-run is not installed"; exit 77
fi
export NO_AT_BRIDGE=1
screen=${PELNIX_XVFB_SCREEN:-1280x800x24}
if [[ ! $screen =~ ^[0-9]+x[0-9]+x[0-9]+$ ]]; then
  echo "run-under-xvfb.sh: PELNIX_XVFB_SCREEN must look like 1280x800x24" >&2; exit 2
fi
exec xvfb-run -a -s "-screen 0 $screen -noreset" "$@"
