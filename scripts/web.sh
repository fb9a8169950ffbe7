#!/usr/bin/env bash
# Makes a game folder a web page: OUTDIR gets index.html, shell.js, the engine
# (trevan.js, trevan.wasm: the same for every game) and the packed folder
# (game.data with its loader game.data.js). Installs what it needs from
# Debian, builds the libraries once into build-web/deps and the engine into
# build-web/engine. Serve OUTDIR over HTTP (scripts/web-serve.sh): browsers
# do not run WebAssembly pages from file:// addresses.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 GAMEDIR OUTDIR" >&2
  exit 2
fi
repo="$(cd "$(dirname "$0")/.." && pwd)"
game="$(cd "$1" && pwd)"
out="$2"
[ -f "$game/quillon_scripts/main.lua" ] || { echo "web: $game has no quillon_scripts/main.lua" >&2; exit 2; }

need=()
command -v emcc >/dev/null || need+=(emscripten)
command -v dpkg-source >/dev/null || need+=(dpkg-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -d /usr/include/stb ] || need+=(libstb-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# Emscripten's tools find Debian's acorn there whichever Node.js runs them.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${WEB_JOBS:-6}
export WEB_JOBS=$jobs

bash "$repo/scripts/web/deps.sh"
deps="$repo/build-web/deps"
# The libraries are the cache's: found through its pkg-config files, by path.
if ! configured=$(PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" emcmake cmake -S "$repo" -B "$repo/build-web/engine" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=BOTH -DTREVAN_LUA=lua51 --no-warn-unused-cli 2>&1); then
  echo "$configured" >&2
  exit 1
fi
cmake --build "$repo/build-web/engine" -j"$jobs" >/dev/null

mkdir -p "$out"
cp "$repo/build-web/engine/trevan.js" "$repo/build-web/engine/trevan.wasm" "$repo/web/shell.js" "$out/"
# What a run leaves in a game folder is not part of the game.
if ! packed=$(python3 /usr/share/emscripten/tools/file_packager.py "$out/game.data" --preload "${game//@/@@}@/game" \
    --exclude trevan.log memory.txt '*.tmp' --js-output="$out/game.data.js" --no-node 2>&1); then
  echo "$packed" >&2
  exit 1
fi
# The folder's name is the page's title, without what HTML or sed would read.
title=$(basename "$game" | tr -d '&|\\<>"')
sed "s|@TITLE@|$title|" "$repo/web/index.html" >"$out/index.html"
echo "web: $out/index.html ($title)"
