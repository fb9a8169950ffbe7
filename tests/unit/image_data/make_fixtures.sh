#!/usr/bin/env bash
# Regenerates the image fixtures of image_test.cpp with ImageMagick: 16x16
# pictures of four 8x8 quadrants (red, green / blue, white), so that every
# JPEG block is flat. Run from this folder; the results are committed.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp" <<'PY'
import sys
d = sys.argv[1]
quad = [[(255, 0, 0, 255), (0, 255, 0, 128)], [(0, 0, 255, 255), (255, 255, 255, 64)]]
grey = [[0, 85], [170, 255]]
rgb, rgba, g = bytearray(), bytearray(), bytearray()
for y in range(16):
    for x in range(16):
        c = quad[y // 8][x // 8]
        rgb += bytes(c[:3])
        rgba += bytes(c)
        g.append(grey[y // 8][x // 8])
open(f"{d}/rgb.ppm", "wb").write(b"P6\n16 16\n255\n" + rgb)
open(f"{d}/grey.pgm", "wb").write(b"P5\n16 16\n255\n" + g)
open(f"{d}/rgba.pam", "wb").write(b"P7\nWIDTH 16\nHEIGHT 16\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + rgba)
PY
convert "$tmp/rgba.pam" -define png:color-type=6 quadrants_rgba.png
convert "$tmp/grey.pgm" -define png:color-type=0 -depth 8 quadrants_grey.png
convert "$tmp/rgb.ppm" PNG8:quadrants_palette.png
convert "$tmp/rgb.ppm" -quality 95 -sampling-factor 1x1 quadrants.jpg
convert "$tmp/rgb.ppm" BMP3:quadrants.bmp
convert "$tmp/rgb.ppm" quadrants.gif
convert "$tmp/rgb.ppm" -orient TopLeft -compress none quadrants.tga
