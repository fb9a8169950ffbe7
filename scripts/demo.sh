#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game (under a virtual
# display when there is no screen). Arguments go to the game. Without a
# screen and without arguments the game plays itself through every scene and
# quits by itself (-autoquit caps the run at 3000 frames), since no one can
# press its keys.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd examples/demo
if [ -n "${DISPLAY:-}" ]; then
  ../../build/trevan "$@"
else
  if [ $# -eq 0 ]; then
    set -- -autoplay -autoquit 3000
  fi
  # -noreset: the window system's first connection closes before the game
  # opens its window; a resetting server would refuse the second one.
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ../../build/trevan "$@"
fi
echo "--- trevan.log ---"
cat trevan.log
