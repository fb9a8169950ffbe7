#!/usr/bin/env bash
# Tries scripts/bundle.sh as a player would: bundles the template game,
# unpacks it into a minimal Debian made with debootstrap (no build
# dependencies: only the C runtime, X and OpenGL a desktop has), runs it there
# under Xvfb with null audio for a few frames and checks its screenshot.
# The Debian root is kept in build/bundle-root/ for the next run. Needs root
# (debootstrap, chroot): run through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"
export PATH="$PATH:/usr/sbin:/sbin"  # debootstrap, chroot
start=$(date +%s)
root=build/bundle-root/bookworm
if [ ! -f build/bundle-root/complete ]; then
  rm -rf build/bundle-root
  mkdir -p build/bundle-root
  echo "bundle-test: making a minimal Debian in $root"
  debootstrap --variant=minbase --include=libgl1,libgl1-mesa-dri,libx11-6,libxext6 \
    bookworm "$root" http://deb.debian.org/debian > build/bundle-root/debootstrap.log 2>&1
  touch build/bundle-root/complete
fi

out=build/bundle-test
rm -rf "$out" "$root/opt/bundle-test"
mkdir -p "$out" "$root/opt/bundle-test"
bash scripts/bundle.sh examples/template "$out/template.tar.gz"
tar -C "$root/opt/bundle-test" -xzf "$out/template.tar.gz"
game=/opt/bundle-test/template

# The root really lacks what the bundle brings.
missing=$(chroot "$root" /usr/bin/ldd "$game/bin/trevan" | grep -c "not found" || true)
[ "$missing" -gt 0 ] || { echo "bundle-test: the root already has every library" >&2; exit 1; }
if chroot "$root" /usr/bin/env LD_LIBRARY_PATH="$game/lib" /usr/bin/ldd "$game/bin/trevan" | grep "not found"; then
  echo "bundle-test: the bundle misses libraries" >&2
  exit 1
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display < "$fifo"
rm -f "$fifo"
# The game reaches the server through its abstract socket, which a chroot
# shares: nothing of the host is mounted into the root.
trap 'kill "$xvfb" 2>/dev/null || true' EXIT

chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin DISPLAY=":$display" ALSOFT_DRIVERS=null \
  SDL_AUDIODRIVER=dummy TREVAN_SCREENSHOT=shot.png:3 "$game/play" -autoquit 5
python3 - "$root$game/game/shot.png" <<'PY'
import sys
sys.path.insert(0, "tests/scripts")
from video_api.pixels import read_png
shot = read_png(sys.argv[1])
assert (shot.width, shot.height) == (800, 600), (shot.width, shot.height)
# The template's yellow star in the middle of the window, text at the top.
star = sum(1 for y in range(260, 340) for x in range(360, 440) if shot.rgb(x, y)[0] > 200 and shot.rgb(x, y)[2] < 120)
text = sum(1 for y in range(10, 35) for x in range(10, 290) if min(shot.rgb(x, y)) > 200)
assert star > 500 and text > 100, f"star pixels {star}, text pixels {text}"
PY
echo "bundle-test: ok, bundle $(du -h "$out/template.tar.gz" | cut -f1), $(( $(date +%s) - start )) s"
