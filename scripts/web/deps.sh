#!/usr/bin/env bash
# Builds the libraries the engine links for WebAssembly, from Debian's source
# packages of the versions the desktop build uses, into build-web/deps
# (static libraries, headers and pkg-config files). Reused while present:
# delete build-web/deps to build again. SDL 1.2, OpenGL and OpenAL are
# Emscripten's own; HTTP goes through the browser's fetch.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="$repo/build-web/deps"
src="$repo/build-web/src"
stamp="$out/.built"
[ -f "$stamp" ] && exit 0

# Source packages need a deb-src line: made from the machine's own apt
# sources, with the type changed.
if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" | $sudo tee "/etc/apt/sources.list.d/deb-src-$(basename "$f")" >/dev/null
  done
  [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/deb-src.list >/dev/null
  $sudo apt-get update -qq
fi

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
rm -rf "$src" "$out"
mkdir -p "$src" "$out/lib/pkgconfig" "$out/include"
cd "$src"
for p in lua5.1 lua-bitop zlib lz4 libpng1.6 libjpeg-turbo libogg libvorbis freetype; do
  apt-get source -qq "$p" >/dev/null 2>&1 || { echo "web deps: apt-get source $p failed" >&2; exit 1; }
done
dir() { find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1" | head -n 1; }
# Their own warnings are their maintainers' business: silenced here.
flags=(-O2 -w)

# Compiles the given C files into lib$1.a.
archive() {
  local name=$1; shift
  local objs=()
  for c in "$@"; do
    local o="$out/obj/$name/$(basename "${c%.c}").o"
    mkdir -p "$(dirname "$o")"
    emcc "${flags[@]}" "${cflags[@]}" -c "$c" -o "$o"
    objs+=("$o")
  done
  emar rcs "$out/lib/lib$name.a" "${objs[@]}"
}

# pkg-config file: name, version, cflags, libs.
pc() {
  printf 'Name: %s\nDescription: %s for the web build\nVersion: %s\nCflags: %s\nLibs: %s\n' \
    "$1" "$1" "$2" "$3" "$4" >"$out/lib/pkgconfig/$1.pc"
}

d=$(dir 'lua5.1-*')
# Debian's build writes the multiarch name into a header of its own.
printf '#define DEB_HOST_MULTIARCH "wasm32-emscripten"\n' >"$d/src/lua5.1-deb-multiarch.h"
cflags=(-DLUA_USE_POSIX)
lua_c=()
for f in lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring ltable ltm \
         lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit; do
  lua_c+=("$d/src/$f.c")
done
archive lua5.1 "${lua_c[@]}"
mkdir -p "$out/include/lua5.1"
cp "$d"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua5.1-deb-multiarch.h} "$out/include/lua5.1/"
pc lua5.1 5.1.5 "-I$out/include/lua5.1" "-L$out/lib -llua5.1"

d=$(dir 'lua-bitop-*')
cflags=("-I$out/include/lua5.1")
archive lua5.1-bitop "$d/bit.c"
# The header Debian's packaging generates.
printf 'extern int luaopen_bit(lua_State*);\n' >"$out/include/lua5.1/lua-bitop.h"
pc lua5.1-bitop 1.0.2 "-I$out/include/lua5.1" "-L$out/lib -llua5.1-bitop"

d=$(dir 'zlib-*')
cflags=(-DHAVE_UNISTD_H -DHAVE_STDARG_H)
archive z "$d"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
cp "$d"/{zlib.h,zconf.h} "$out/include/"
pc zlib 1.2.13 "-I$out/include" "-L$out/lib -lz"

d=$(dir 'lz4-*')
cflags=()
archive lz4 "$d"/lib/{lz4,lz4hc,lz4frame,xxhash}.c
cp "$d"/lib/{lz4.h,lz4hc.h,lz4frame.h} "$out/include/"
pc liblz4 1.9.4 "-I$out/include" "-L$out/lib -llz4"

d=$(dir 'libpng1.6-*')
cp "$d/scripts/pnglibconf.h.prebuilt" "$d/pnglibconf.h"
cflags=("-I$out/include" -DPNG_ARM_NEON_OPT=0)
archive png16 "$d"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c
cp "$d"/{png.h,pngconf.h,pnglibconf.h} "$out/include/"
pc libpng 1.6.39 "-I$out/include" "-L$out/lib -lpng16 -lz"

d=$(dir 'libjpeg-turbo-*')
# Its size_t probe reads a wrong size under Emscripten's CMake; wasm32's is 4.
emcmake cmake -S "$d" -B "$out/obj/jpeg" -DCMAKE_BUILD_TYPE=Release -DWITH_SIMD=OFF -DENABLE_SHARED=OFF \
  -DWITH_TURBOJPEG=OFF -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DCMAKE_INSTALL_PREFIX="$out/obj/jpeg-install" >/dev/null
cmake --build "$out/obj/jpeg" -j"${WEB_JOBS:-6}" --target jpeg-static >/dev/null
cp "$out/obj/jpeg/libjpeg.a" "$out/lib/"
cp "$d"/{jpeglib.h,jmorecfg.h,jerror.h} "$out/obj/jpeg/jconfig.h" "$out/include/"
pc libjpeg 2.1.5 "-I$out/include" "-L$out/lib -ljpeg"

d=$(dir 'libogg-*')
mkdir -p "$out/include/ogg"
cp "$d"/include/ogg/{ogg.h,os_types.h} "$out/include/ogg/"
cat >"$out/include/ogg/config_types.h" <<'H'
#ifndef __CONFIG_TYPES_H__
#define __CONFIG_TYPES_H__
#include <stdint.h>
typedef int16_t ogg_int16_t;
typedef uint16_t ogg_uint16_t;
typedef int32_t ogg_int32_t;
typedef uint32_t ogg_uint32_t;
typedef int64_t ogg_int64_t;
typedef uint64_t ogg_uint64_t;
#endif
H
cflags=("-I$out/include")
archive ogg "$d"/src/{bitwise,framing}.c
pc ogg 1.3.5 "-I$out/include" "-L$out/lib -logg"

d=$(dir 'libvorbis-*')
cflags=("-I$out/include" "-I$d/lib" "-I$d/include")
archive vorbis "$d"/lib/{analysis,bitrate,block,codebook,envelope,floor0,floor1,info,lookup,lpc,lsp,mapping0,mdct,psy,registry,res0,sharedbook,smallft,synthesis,window}.c
archive vorbisfile "$d/lib/vorbisfile.c"
mkdir -p "$out/include/vorbis"
cp "$d"/include/vorbis/{codec.h,vorbisfile.h} "$out/include/vorbis/"
pc vorbisfile 1.3.7 "-I$out/include" "-L$out/lib -lvorbisfile -lvorbis -logg"

d=$(dir 'freetype-*')
emcmake cmake -S "$d" -B "$out/obj/freetype" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
  -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$out/lib/libz.a" -DZLIB_INCLUDE_DIR="$out/include" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON >/dev/null
cmake --build "$out/obj/freetype" -j"${WEB_JOBS:-6}" >/dev/null
cp "$out/obj/freetype/libfreetype.a" "$out/lib/"
mkdir -p "$out/include/freetype2"
cp -r "$d/include/." "$out/include/freetype2/"
pc freetype2 2.12.1 "-I$out/include/freetype2" "-L$out/lib -lfreetype"

# Header-only and Emscripten's own.
mkdir -p "$out/include/stb"
cp /usr/include/stb/*.h "$out/include/stb/"
pc stb 0 "-I$out/include/stb" ""
pc sdl 1.2 "" ""
pc gl 1 "" ""
pc openal 1 "" "-lopenal"

touch "$stamp"
echo "web deps built in $out"
