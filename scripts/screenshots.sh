#!/usr/bin/env bash
# Makes the README's pictures of the demo, docs/title.png and docs/play.png,
# with the engine's screenshot hook (TREVAN_SCREENSHOT), from an autoplay run
# of a copy of examples/demo under a virtual display. Build first
# (scripts/build.sh); the same build and frames give the same pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/demo "$work/game"
rm -f "$work/game/trevan.log"
mkdir -p docs
cd "$work/game"
# Frame 40: the title with its menu; frame 250: three seconds into a round.
TREVAN_SCREENSHOT="$top/docs/title.png:40,$top/docs/play.png:250" ALSOFT_DRIVERS=null \
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$top/build/trevan" -autoplay -autoquit 260
ls -l "$top/docs/title.png" "$top/docs/play.png"
