#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game (under a virtual
# display when there is no screen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd examples/demo
if [ -n "${DISPLAY:-}" ]; then
  ../../build/trevan "$@"
else
  xvfb-run -a -s "-screen 0 1024x768x24" ../../build/trevan "$@"
fi
echo "--- trevan.log ---"
cat trevan.log
