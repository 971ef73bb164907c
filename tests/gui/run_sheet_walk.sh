#!/usr/bin/env bash
# The sheet walk on a virtual display with its own session bus and
# accessibility bus: run_sheet_walk.sh ORVPRO MAKE_PROJECT SHOT_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--inside" ]; then
  shift
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  bus=$!
  trap 'kill $bus 2>/dev/null || true' EXIT
  /usr/bin/python3 "$here/sheet_walk.py" "$@"
  exit
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$here/run_sheet_walk.sh" --inside "$@"
