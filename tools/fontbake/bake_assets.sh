#!/usr/bin/env bash
# Regenerates the bitmap fonts committed with the engine, from DejaVu
# (Debian package fonts-dejavu-core).
#   bash tools/fontbake/bake_assets.sh [FONTBAKE [ROOT]]
# FONTBAKE defaults to build/tools/fontbake/fontbake, ROOT (where examples/
# and assets/ are written) to the repository.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
fontbake="${1:-$repo/build/tools/fontbake/fontbake}"
root="${2:-$repo}"
dejavu=/usr/share/fonts/truetype/dejavu

mkdir -p "$root/examples/demo/fonts" "$root/assets"
# The demo's text and title fonts; texture names are relative to the game folder.
"$fontbake" --latin1 --chars "�" --texture-name fonts/dejavu_sans_16.png \
  "$dejavu/DejaVuSans.ttf" 16 "$root/examples/demo/fonts/dejavu_sans_16.bft"
"$fontbake" --texture-name fonts/dejavu_sans_bold_32.png \
  "$dejavu/DejaVuSans-Bold.ttf" 32 "$root/examples/demo/fonts/dejavu_sans_bold_32.bft"
# The GUI's default font, beside the game's main folder.
"$fontbake" --latin1 --chars "�" "$dejavu/DejaVuSans.ttf" 14 "$root/examples/demo/nova.bft"
cp "$root/examples/demo/nova.bft" "$root/examples/demo/nova.png" "$root/assets/"
