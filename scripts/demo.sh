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
  # Sound plays on the default device; with no sound card and no sound
  # server OpenAL Soft's null driver stands in, so the game still runs.
  if [ -z "${ALSOFT_DRIVERS:-}" ] && [ ! -e /dev/snd ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
    export ALSOFT_DRIVERS=null
  fi
  ../../build/trevan "$@"
else
  # No one hears a virtual display either.
  export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  if [ $# -eq 0 ]; then
    set -- -autoplay -autoquit 3000
  fi
  # -noreset: the window system's first connection closes before the game
  # opens its window; a resetting server would refuse the second one.
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ../../build/trevan "$@"
fi
echo "--- trevan.log ---"
cat trevan.log
