#!/usr/bin/env bash
# Makes a game a player can run: scripts/bundle.sh GAMEDIR OUT.tar.gz
# The archive holds one folder, named after GAMEDIR, with
#   play       the launcher: ./play [ARGUMENT...] runs the game
#   bin/       the engine
#   lib/       the shared libraries it needs that a Debian or Ubuntu desktop
#              may lack (the C and C++ runtimes, the X and OpenGL libraries
#              and the compression libraries the graphics drivers share stay
#              the system's)
#   game/      a copy of GAMEDIR (without trevan.log and memory.txt)
# The engine is the one beside this script once installed (bin/ of the same
# prefix), else build/trevan of the repository; TREVAN=path chooses another.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/bundle.sh GAMEDIR OUT.tar.gz" >&2
  exit 2
fi
game=$1
out=$2
if [ ! -f "$game/quillon_scripts/main.lua" ] && [ ! -f "$game/quillon_scripts/main.lc" ]; then
  echo "bundle: $game holds no quillon_scripts/main.lua" >&2
  exit 1
fi
here="$(cd "$(dirname "$0")" && pwd)"
engine=${TREVAN:-}
for candidate in "$here/../../bin/trevan" "$here/../build/trevan"; do
  [ -n "$engine" ] && break
  [ -x "$candidate" ] && engine=$candidate
done
if [ -z "$engine" ] || [ ! -x "$engine" ]; then
  echo "bundle: no trevan engine found; build it or set TREVAN=path" >&2
  exit 1
fi

# What every desktop has, and what must come from its own graphics stack.
system_libs='^(ld-linux.*|linux-vdso|libc|libm|libdl|libpthread|librt|libresolv|libutil|libstdc\+\+|libgcc_s|libGL|libGLX|libGLdispatch|libEGL|libX11|libX11-xcb|libxcb.*|libXau|libXdmcp|libXext|libz|libzstd|libexpat|libdrm.*|libffi)\.so'

name=$(basename "$(cd "$game" && pwd)")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/$name"
mkdir -p "$root/bin" "$root/lib"
cp "$engine" "$root/bin/trevan"
ldd "$engine" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | while read -r lib; do
  base=$(basename "$lib")
  if ! [[ "$base" =~ $system_libs ]]; then
    cp -L "$lib" "$root/lib/$base"
  fi
done
cp -r "$game" "$root/game"
rm -f "$root/game/trevan.log" "$root/game/memory.txt"
cat > "$root/play" <<'LAUNCHER'
#!/bin/sh
# Runs the game: ./play [ARGUMENT...] (the arguments reach the game's argv).
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/game" || exit 1
LD_LIBRARY_PATH="$here/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" exec "$here/bin/trevan" "$@"
LAUNCHER
chmod +x "$root/play"
mkdir -p "$(dirname "$out")"
tar -C "$work" -czf "$out" "$name"
echo "bundle: $out ($(du -h "$out" | cut -f1)): unpack, then run $name/play"
