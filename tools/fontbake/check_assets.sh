#!/usr/bin/env bash
# Bakes the committed fonts again into a scratch folder and compares them
# byte for byte, then checks that bad requests are refused.
#   bash tools/fontbake/check_assets.sh FONTBAKE SCRATCH
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
fontbake="$1"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"

bash "$here/bake_assets.sh" "$fontbake" "$scratch" >/dev/null
status=0
for f in examples/demo/fonts/dejavu_sans_16.bft examples/demo/fonts/dejavu_sans_16.png \
         examples/demo/fonts/dejavu_sans_bold_32.bft examples/demo/fonts/dejavu_sans_bold_32.png \
         examples/demo/nova.bft examples/demo/nova.png assets/nova.bft assets/nova.png; do
  if ! cmp -s "$repo/$f" "$scratch/$f"; then
    echo "$f differs from a fresh bake: run tools/fontbake/bake_assets.sh and commit the result"
    status=1
  fi
done

refuse() {
  local what="$1"; shift
  if "$fontbake" "$@" >/dev/null 2>"$scratch/err.txt"; then
    echo "fontbake accepted $what"
    status=1
  elif ! grep -q "^fontbake: " "$scratch/err.txt"; then
    echo "fontbake refused $what without saying why"
    status=1
  fi
}
ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
refuse "a missing font" "$scratch/none.ttf" 16 "$scratch/x.bft"
refuse "a file that is not a font" "$here/README.md" 16 "$scratch/x.bft"
refuse "a character beyond U+FFFF" --chars $'\xF0\x9F\x98\x80' "$ttf" 16 "$scratch/x.bft"
refuse "malformed UTF-8" --chars $'a\xC3' "$ttf" 16 "$scratch/x.bft"
refuse "an atlas too small" --max-atlas 32 "$ttf" 16 "$scratch/x.bft"
refuse "a pixel size of 0" "$ttf" 0 "$scratch/x.bft"
exit $status
