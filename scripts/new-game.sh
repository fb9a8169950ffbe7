#!/usr/bin/env bash
# Starts a new game: copies the template game folder (examples/template) and
# the GUI's default skin and font (assets/) to the folder NAME (a path; it
# must not exist yet) and says how to run it.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/new-game.sh NAME   (NAME: the new game's folder)" >&2
  exit 2
fi
target=$1
if [ -e "$target" ]; then
  echo "new-game: $target already exists; pick a new name" >&2
  exit 1
fi
# Beside this script once installed (share/trevan/), else in the repository.
here="$(cd "$(dirname "$0")" && pwd)"
template="$here/template"
[ -d "$template" ] || template="$here/../examples/template"
assets="$here/assets"
[ -d "$assets" ] || assets="$here/../assets"
cp -r "$template" "$target"
rm -f "$target/trevan.log"
# The GUI's default skin and font, where gui.default_style("") looks.
cp "$assets/gui.png" "$assets/nova.bft" "$assets/nova.png" "$target/"
echo "New game in $target. Run it with:"
echo "    cd $target && trevan        (or the path to build/trevan)"
