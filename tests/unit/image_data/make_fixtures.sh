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
convert "$tmp/rgba.pam" -strip -define png:bit-depth=16 -define png:color-type=6 quadrants_rgba16.png
convert "$tmp/rgba.pam" -strip -interlace PNG -define png:color-type=6 quadrants_interlaced.png
convert "$tmp/rgb.ppm" -quality 95 -sampling-factor 1x1 -interlace JPEG quadrants_progressive.jpg
convert "$tmp/grey.pgm" -quality 95 quadrants_grey.jpg
convert "$tmp/rgb.ppm" -quality 95 -sampling-factor 1x1 -colorspace CMYK quadrants_cmyk.jpg
# Pictures that overran buffers in stb_image 2.27's PNM and JPEG readers: a
# 16-bit PGM whose samples run past the data, and a JPEG Huffman table whose
# code counts add up to more than 256.
printf 'P5\n3 1\n65535\n\x01\x02\x03\x04\x05\x06' > overrun_pnm16.pgm
printf '\xff\xd8\xff\xc4\x00\x13\x10' > overrun_dht.jpg
printf '\xff%.0s' $(seq 16) >> overrun_dht.jpg
# A 4-channel PSD whose colours are darker than its white matte allows: taking
# the matte out lands below zero (2 x 1, 8 and 16 bits per channel).
python3 - <<'PY'
import struct
def psd(depth, planes):
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, 4, 1, 2, depth, 3) + struct.pack(">III", 0, 0, 0)
    fmt = ">2B" if depth == 8 else ">2H"
    return head + struct.pack(">H", 0) + b"".join(struct.pack(fmt, *p) for p in planes)
open("dark_matte.psd", "wb").write(psd(8, [(0, 200)] * 3 + [(128, 255)]))
open("dark_matte16.psd", "wb").write(psd(16, [(0, 51200)] * 3 + [(32768, 65535)]))
PY
