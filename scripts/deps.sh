#!/usr/bin/env bash
# Installs the Debian packages the engine, its tests and its tools need.
# Quiet and quick when everything is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  libluajit-5.1-dev luajit liblua5.1-0-dev lua5.1 lua-bitop-dev
  libsdl1.2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libopenal-dev libcurl4-openssl-dev libstb-dev liblz4-dev zlib1g-dev
  libpng-dev libjpeg62-turbo-dev
  libvorbis-dev libfreetype-dev
  clang-14 libclang-rt-14-dev
  libgtest-dev libbenchmark-dev libtinyxml2-dev
  libbox2d-dev
  libmimalloc-dev
  xvfb xauth fonts-dejavu-core xdotool x11-apps
  debootstrap
  openssl libsqlite3-dev
  vorbis-tools
  tiled
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
