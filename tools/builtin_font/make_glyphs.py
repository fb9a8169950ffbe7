#!/usr/bin/env python3
"""Writes src/builtin_font_glyphs.inc: the printable ASCII glyphs of the X11
"fixed" 6x13 bitmap font (public domain, Debian package xfonts-base), one
byte per row, the leftmost pixel in bit 5. Needs python3-pil."""
import gzip
import io
import sys
from pathlib import Path

from PIL import PcfFontFile

FONT = "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz"
WIDTH, HEIGHT, ASCENT = 6, 13, 11

with gzip.open(FONT) as f:
    font = PcfFontFile.PcfFontFile(io.BytesIO(f.read()))

lines = []
for code in range(32, 127):
    _, (x0, y0, _, _), _, image = font.glyph[code]
    rows = [0] * HEIGHT
    if image is not None:
        for y in range(image.size[1]):
            for x in range(image.size[0]):
                px, py = x0 + x, ASCENT + y0 + y
                if image.getpixel((x, y)) and 0 <= px < WIDTH and 0 <= py < HEIGHT:
                    rows[py] |= 1 << (WIDTH - 1 - px)
    shown = chr(code) if chr(code) not in "\\'" else "\\" + chr(code)
    lines.append("{" + ", ".join(f"0x{r:02x}" for r in rows) + f"}},  // '{shown}'")

out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[2] / "src/builtin_font_glyphs.inc")
out.write_text("// Made by tools/builtin_font/make_glyphs.py from the public-domain X11\n"
               "// \"fixed\" 6x13 font: characters 32 to 126, 13 rows of 6 pixels each.\n"
               + "\n".join(lines) + "\n")
