#!/usr/bin/env python3
"""Draws the GUI's default skin, assets/gui.png (256 x 256 RGBA), with every
image at the rectangle the default style reads it from:

    button up = switch off        (1, 1) - (129, 25)     slate panel
    button down = switch on       (1, 26) - (129, 50)    teal panel
    slider track                  (1, 51) - (197, 67)    groove with ticks
    knob up                       (1, 68) - (33, 84)     light pill
    knob down                     (34, 68) - (66, 84)    teal pill
    switch off, highlighted       (1, 139) - (129, 163)  slate, teal rim
    switch on, highlighted        (1, 164) - (129, 188)  bright teal, pale rim

Rectangles are (left, top, right, bottom), right and bottom exclusive; the
texels between them stay transparent, so filtered scaling never pulls a
neighbour in. Edges are antialiased from exact distances to rounded
rectangles, which keeps them smooth at 1x and soft, not blocky, at 2x.

    python3 tools/make_gui_skin.py [OUT.png]         (default assets/gui.png)
    python3 tools/make_gui_skin.py --layout OUT.png  the labelled layout
                                                     picture (ImageMagick)
    python3 tools/make_gui_skin.py --check           fails when assets/gui.png
                                                     is not what it draws

Every run writes the same bytes.
"""
import math
import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIZE = 256

# (name, (left, top, right, bottom), drawing); the drawings are below.
LAYOUT = [
    ("button up / switch off", (1, 1, 129, 25), "panel_off"),
    ("button down / switch on", (1, 26, 129, 50), "panel_on"),
    ("slider track", (1, 51, 197, 67), "track"),
    ("knob up", (1, 68, 33, 84), "knob_up"),
    ("knob down", (34, 68, 66, 84), "knob_down"),
    ("switch off, lit", (1, 139, 129, 163), "panel_off_lit"),
    ("switch on, lit", (1, 164, 129, 188), "panel_on_lit"),
]


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) / 255 for i in (1, 3, 5))


def rounded_box_distance(x, y, w, h, r):
    """Signed distance from (x, y) to a w x h rounded rectangle at the
    origin with corner radius r (negative inside)."""
    qx = abs(x - w / 2) - (w / 2 - r)
    qy = abs(y - h / 2) - (h / 2 - r)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def coverage(d):
    return min(max(0.5 - d, 0.0), 1.0)


def over(dst, src, a):
    """src colour over dst (r, g, b, alpha) with coverage a."""
    r, g, b, da = dst
    out_a = a + da * (1 - a)
    if out_a == 0:
        return (0, 0, 0, 0)
    mix = lambda s, d: (s * a + d * da * (1 - a)) / out_a
    return (mix(src[0], r), mix(src[1], g), mix(src[2], b), out_a)


def lerp(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def panel(top, bottom, outline, rim=None, sheen=0.22):
    """A 128 x 24 raised panel: an outline, an optional coloured rim inside
    it, a vertical gradient body and a light line under the top edge."""
    top, bottom, outline = hexrgb(top), hexrgb(bottom), hexrgb(outline)
    rim = hexrgb(rim) if rim else None

    def texel(x, y, w, h):
        px, py = x + 0.5, y + 0.5
        c = (0, 0, 0, 0)
        d = rounded_box_distance(px, py, w, h, 6)
        c = over(c, outline, coverage(d))
        inset = 1
        if rim:
            c = over(c, rim, coverage(d + 1))
            inset = 2
        body = lerp(top, bottom, py / h)
        c = over(c, body, coverage(d + inset))
        # The sheen: one texel below the body's top edge, fading at the sides.
        if inset + 0.5 < py < inset + 1.5:
            c = over(c, (1, 1, 1), sheen * coverage(d + inset + 2))
        return c
    return texel


def track(x, y, w, h):
    """A 6-texel groove across the middle, with five ticks above and below
    at the knob centre's stops (0, 1/4, 1/2, 3/4, 1)."""
    px, py = x + 0.5, y + 0.5
    c = (0, 0, 0, 0)
    d = rounded_box_distance(px - 2, py - 5, w - 4, 6, 3)
    c = over(c, hexrgb("#0e141d"), coverage(d))
    c = over(c, lerp(hexrgb("#1b2433"), hexrgb("#2c3a50"), (py - 5) / 6), coverage(d + 1))
    knob_w = 32
    for i in range(5):
        tick_x = knob_w / 2 + (w - knob_w) * i / 4
        near = coverage(abs(px - tick_x) - 0.5)
        if near and (1 <= py < 4 or 12 < py <= 15):
            c = over(c, hexrgb("#8a97ab"), near * 0.9)
    return c


def knob(top, bottom, outline, grip):
    top, bottom, outline, grip = hexrgb(top), hexrgb(bottom), hexrgb(outline), hexrgb(grip)

    def texel(x, y, w, h):
        px, py = x + 0.5, y + 0.5
        c = (0, 0, 0, 0)
        d = rounded_box_distance(px, py, w, h, 7)
        c = over(c, outline, coverage(d))
        c = over(c, lerp(top, bottom, py / h), coverage(d + 1))
        if 1.5 < py < 2.5:
            c = over(c, (1, 1, 1), 0.35 * coverage(d + 3))
        # Three grip lines in the middle.
        for gx in (w / 2 - 4, w / 2, w / 2 + 4):
            if 4 < py < h - 4:
                c = over(c, grip, 0.8 * coverage(abs(px - gx) - 0.5))
        return c
    return texel


DRAWINGS = {
    "panel_off": panel("#44566f", "#2a3548", "#0e141d"),
    "panel_on": panel("#2fae9c", "#1c6e62", "#0b302b", sheen=0.3),
    "panel_off_lit": panel("#52678a", "#33415a", "#0e141d", rim="#3fd0bb"),
    "panel_on_lit": panel("#45ccb8", "#248a7b", "#0b302b", rim="#c4fff5", sheen=0.35),
    "track": track,
    "knob_up": knob("#f1f4f8", "#a9b4c4", "#0e141d", "#6d7a8e"),
    "knob_down": knob("#8ff3e3", "#2fae9c", "#0b302b", "#1c6e62"),
}


def skin():
    """The skin's texels, rows of (r, g, b, a) floats."""
    rows = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    for _, (left, top, right, bottom), drawing in LAYOUT:
        draw = DRAWINGS[drawing]
        w, h = right - left, bottom - top
        for y in range(h):
            for x in range(w):
                rows[top + y][left + x] = draw(x, y, w, h)
    return rows


def png_bytes(rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            # Fully transparent texels are stored as 0 so the file is stable.
            if a <= 0:
                raw.extend((0, 0, 0, 0))
            else:
                raw.extend(max(0, min(255, round(v * 255))) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_png(path, rows):
    Path(path).write_bytes(png_bytes(rows))


def write_layout(path):
    """The used part of the skin at 3x on grey, each rectangle outlined and
    named with its texel coordinates."""
    scale, pad = 3, 8
    skin_path = Path(path).with_suffix(".skin.tmp.png")
    write_png(skin_path, skin())
    side = SIZE * scale
    used = max(bottom for _, (_, _, _, bottom), _ in LAYOUT) * scale
    cmd = ["convert", "-size", f"{side + 2 * pad}x{used + 2 * pad}", "xc:#7a8290",
           "(", str(skin_path), "-filter", "point", "-resize", f"{scale * 100}%", ")",
           "-geometry", f"+{pad}+{pad}", "-composite",
           "-fill", "none", "-stroke", "#ff4060", "-strokewidth", "1"]
    for _, (left, top, right, bottom), _ in LAYOUT:
        cmd += ["-draw", f"rectangle {pad + left * scale - 1},{pad + top * scale - 1} "
                         f"{pad + right * scale},{pad + bottom * scale}"]
    cmd += ["-stroke", "none", "-fill", "white", "-undercolor", "#000000c0",
            "-font", "DejaVu-Sans", "-pointsize", "13"]
    for name, (left, top, right, bottom), _ in LAYOUT:
        # Beside the image, except for the knob on the left, which has its
        # neighbour there: below it.
        if name == "knob up":
            x, y = pad + left * scale, pad + bottom * scale + 16
        else:
            x, y = pad + right * scale + 6, pad + top * scale + 14
        cmd += ["-annotate", f"+{x}+{y}", f"{name}\n({left}, {top}, {right}, {bottom})"]
    cmd += ["-depth", "8", "-define", "png:exclude-chunks=date,time", str(path)]
    try:
        subprocess.run(cmd, check=True)
    finally:
        skin_path.unlink()


def main():
    args = sys.argv[1:]
    committed = ROOT / "assets" / "gui.png"
    if args and args[0] == "--check":
        if committed.read_bytes() != png_bytes(skin()):
            sys.exit(f"{committed} differs from what {Path(__file__).name} draws")
        return
    if args and args[0] == "--layout":
        write_layout(args[1] if len(args) > 1 else ROOT / "docs" / "gui-skin.png")
        return
    write_png(args[0] if args else committed, skin())


if __name__ == "__main__":
    main()
