#!/usr/bin/env python3
"""Draws the demo's images into its texture atlas, sprites/atlas.png (RGBA,
512 x 512), each into the rectangle that sprites/sheet.mml gives it. The
sheet is written by hand and is where the images are placed: to move or
add one, edit the sheet (and the drawings here), then run

    python3 examples/demo/make_sprites.py

Every run writes the same bytes. sprites/anims.mml, written by hand too,
times the ship's frames.
"""
import math
import re
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent / "sprites"
SHEET = OUT / "sheet.mml"
ATLAS = "atlas.png"
ATLAS_SIZE = (512, 512)
# Texels around every image, copied from its edges (or from the opposite
# edge, for tiles), so that filtering at an image's border never reads a
# neighbour.
PAD = 2


class Image:
    """RGBA texels as rows of (r, g, b, a) floats in 0..1; an animation's
    frames side by side in a grid."""

    def __init__(self, width, height, pixel, frames=1):
        self.width, self.height, self.frames = width, height, frames
        self.rows = [[pixel(x, y) for x in range(width)] for y in range(height)]

    def texel(self, x, y, wrap):
        if wrap:
            return self.rows[y % self.height][x % self.width]
        return self.rows[min(max(y, 0), self.height - 1)][min(max(x, 0), self.width - 1)]


def frames_image(width, height, columns, rows, shades):
    """Animation frames of width x height, left to right then top to bottom."""
    def pixel(x, y):
        i = y // height * columns + x // width
        if i >= len(shades):
            return (0, 0, 0, 0)
        return shades[i](x % width, y % height)
    return Image(width * columns, height * rows, pixel, len(shades))


def write_png(path, width, height, texel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(max(0, min(255, round(c * 255))) for c in texel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def supersampled(shade, n=4):
    """Averages shade(u, v) -> (r, g, b, a) over n x n points of a texel;
    colours are weighted by coverage."""
    def pixel(x, y):
        r = g = b = a = 0.0
        for i in range(n):
            for j in range(n):
                cr, cg, cb, ca = shade(x + (i + 0.5) / n, y + (j + 0.5) / n)
                r, g, b, a = r + cr * ca, g + cg * ca, b + cb * ca, a + ca
        if a == 0:
            return (0, 0, 0, 0)
        return (r / a, g / a, b / a, a / (n * n))
    return pixel


def inside_polygon(px, py, points):
    inside = False
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


SHIP_HULL = [(16, 1), (22, 20), (29, 27), (29, 30), (19, 27), (16, 30), (13, 27), (3, 30), (3, 27), (10, 20)]


def hull(u, v):
    """A dart pointing up in a 32 x 32 box: steel hull, orange wing tips, a
    cyan canopy. None outside the hull."""
    if not inside_polygon(u, v, SHIP_HULL):
        return None
    if math.hypot((u - 16) / 2.2, v - 14) < 4.2:
        return (0.35, 0.95, 1.0, 1)
    if v > 24 and abs(u - 16) > 8:
        return (1.0, 0.55, 0.15, 1)
    shade = 0.55 + 0.4 * (1 - abs(u - 16) / 13)
    edge = min(abs(u - 16) / 13, 1)
    return (shade * 0.8, shade * 0.85, shade, 1) if edge < 0.85 else (0.3, 0.32, 0.4, 1)


def _mix(a, b, k):
    return tuple(x + (y - x) * k for x, y in zip(a, b))


def flame(u, v, length, width, sway):
    """The engine's flame below the tail at (16, 26): a white-hot core going
    orange, then red towards its swaying tip."""
    t = (v - 26) / length
    if t < 0 or t > 1:
        return (0, 0, 0, 0)
    half = width * (1 - t) ** 0.6
    d = abs(u - 16 - sway * t * t) / half if half > 0 else 1
    if d >= 1:
        return (0, 0, 0, 0)
    heat = max(d, t)
    if heat < 0.45:
        colour = _mix((1.0, 1.0, 0.9), (1.0, 0.85, 0.35), heat / 0.45)
    else:
        colour = _mix((1.0, 0.85, 0.35), (1.0, 0.3, 0.05), (heat - 0.45) / 0.55)
    return colour + (min(1.0, 1.6 * (1 - d * d) * (1 - t ** 2)),)


# The ship's animation frames, each SHIP_FRAME texels: the hull sits
# SHIP_TOP texels down, so that the frame's centre is the hull's (the ship
# turns about it), and the flame hangs below. Frames 0-2 idle, 3-4 igniting,
# 5-7 full thrust (sprites/anims.mml plays them), in a grid of SHIP_GRID
# (the sheet's "ship" animation says the same). (length, width, sway) of
# each flame, whose tip must stay inside the frame:
SHIP_FRAME = (32, 64)
SHIP_FLAMES = [(11, 3.6, -0.4), (12.5, 3.8, 0.5), (10, 3.5, 0.1),
               (15, 4.3, -0.6), (18, 4.8, 0.7),
               (21, 5.4, -1.0), (20, 5.2, 1.1), (21, 5.6, 0.2)]
SHIP_GRID = (4, 2)
SHIP_TOP = (SHIP_FRAME[1] - 32) // 2


def ship_frame(length, width, sway):
    if SHIP_TOP + 26 + length > SHIP_FRAME[1]:
        raise SystemExit(f"a flame {length} long leaves the ship's frame")

    def shade(u, v):
        v -= SHIP_TOP
        return hull(u, v) or flame(u, v, length, width, sway)
    return shade


def gem(u, v):
    """A cut diamond, gold with a light top facet."""
    dx, dy = u - 8, v - 8
    if abs(dx) + abs(dy) * 1.15 > 7.2:
        return (0, 0, 0, 0)
    if dy < -1 and abs(dx) < 3.5 + dy * 0.3:
        return (1.0, 0.98, 0.7, 1)
    light = 0.75 + 0.25 * (dx < 0)
    return (1.0 * light, 0.75 * light, 0.15 * light, 1)


def glow(x, y):
    """White light, alpha falling off from the centre: tinted and added."""
    d = math.hypot(x + 0.5 - 16, y + 0.5 - 16) / 16
    return (1, 1, 1, max(0.0, 1 - d) ** 2)


def shadow(x, y):
    """For the multiply layer: white (no change) outside, dark inside."""
    d = math.hypot(x + 0.5 - 16, y + 0.5 - 16) / 16
    k = 1 - 0.6 * max(0.0, 1 - d) ** 1.5
    return (k, k, k, 1)


def vignette(x, y):
    """For the multiply layer, stretched over the screen: darker edges."""
    d = math.hypot((x + 0.5 - 32) / 32, (y + 0.5 - 32) / 32)
    k = 1 - 0.55 * min(1.0, max(0.0, d - 0.55) / 0.75) ** 1.4
    return (k, k, k, 1)


def _noise(x, y, seed):
    h = (x * 374761393 + y * 668265263 + seed * 974634191) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h & 0xFFFF) / 0xFFFF


def _value_noise(x, y, period, seed):
    """Smooth noise that tiles every `period` cells."""
    x0, y0 = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - x0, y - y0
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    n = lambda i, j: _noise((x0 + i) % period, (y0 + j) % period, seed)
    top = n(0, 0) + (n(1, 0) - n(0, 0)) * sx
    bottom = n(0, 1) + (n(1, 1) - n(0, 1)) * sx
    return top + (bottom - top) * sy


def space(x, y):
    """A tile of deep blue nebula with a few faint stars; tiles seamlessly."""
    cloud = sum(_value_noise(x / 256 * f, y / 256 * f, f, f) * w
                for f, w in ((2, 1), (4, 0.5), (8, 0.25), (16, 0.125))) / 1.875
    star = 0.5 + 0.5 * _noise(x, y, 7) if _noise(x, y, 99) > 0.9975 else 0.0
    return (0.03 + 0.35 * cloud ** 4 + star, 0.04 + 0.1 * cloud ** 2 + star,
            0.1 + 0.4 * cloud ** 3 + star, 1)


def white(x, y):
    """A flat white patch: tinted, it fills rectangles with one colour."""
    return (1, 1, 1, 1)


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b"}


def _literal(token):
    if token.startswith('"'):
        token = token[1:-1]
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), token)


def read_mml(path):
    """An MML file as nested (name, value, children) tuples."""
    text = path.read_text()
    found = [m for m in re.finditer(r'#[^\n]*|[()]|"(?:\\.|[^"\\])*"|[^\s()#"]+', text)
             if not m.group().startswith("#")]
    tokens = [m.group() for m in found]
    lines = [text.count("\n", 0, m.start()) + 1 for m in found]

    def fail(i, what):
        raise SystemExit(f"{path}, line {lines[min(i, len(lines) - 1)]}: {what}")

    def node(i):
        head = tokens[i:i + 3]
        if len(head) < 3 or head[0] != "(" or head[1] in "()" or head[2] in "()":
            fail(i, "a node is ( name value children... )")
        name, value, children, i = _literal(head[1]), _literal(head[2]), [], i + 3
        while tokens[i:i + 1] == ["("]:
            child, i = node(i)
            children.append(child)
        if tokens[i:i + 1] != [")"]:
            fail(i, f"the node {name} is not closed")
        return (name, value, children), i + 1

    root, end = node(0)
    if end != len(tokens):
        fail(end, "text after the outermost node")
    return root


def _numbers(text, count, what):
    values = [int(v) for v in text.split(",") if v.strip().isdigit()]
    if len(values) != count:
        raise SystemExit(f"{SHEET}: {what} wants {count} whole numbers, got {text!r}")
    return values


def read_sheet():
    """{name: (left, top, width, height, frames)} of each image of the sheet;
    an animation's size is its whole grid's."""
    root, _, children = read_mml(SHEET)
    if root != "sprsheet":
        raise SystemExit(f"{SHEET}: the root node is not sprsheet")
    rects = {}
    for kind, name, fields in children:
        if kind not in ("img", "anim"):
            continue
        field = {n: v for n, v, _ in fields}
        if field.get("tex") != ATLAS:
            raise SystemExit(f"{SHEET}: {name} is not in {ATLAS}")
        left, top, right, bottom = _numbers(field.get("src", ""), 4, f"the src of {name}")
        width, height, frames = right - left, bottom - top, 1
        if kind == "anim":
            if _numbers(field.get("offset", ""), 2, f"the offset of {name}") != [width, height]:
                raise SystemExit(f"{SHEET}: the frames of {name} do not touch (its offset is not its src's size)")
            columns, rows = _numbers(field.get("grid", ""), 2, f"the grid of {name}")
            frames = _numbers(field.get("frames", ""), 1, f"the frames of {name}")[0]
            width, height = width * columns, height * rows
        rects[name] = (left, top, width, height, frames)
    return rects


def place(images, rects):
    """Checks the sheet's rectangles against the drawn images: the same
    names, sizes and frame counts, inside the atlas with their padding, no
    two padded rectangles overlapping. Returns {name: (left, top)}."""
    drawn = {name: image for name, image, _ in images}
    if set(drawn) != set(rects):
        raise SystemExit(f"{SHEET} names {sorted(rects)}, the drawings are {sorted(drawn)}")
    boxes = {}
    for name, (left, top, width, height, frames) in rects.items():
        image = drawn[name]
        if (width, height) != (image.width, image.height):
            raise SystemExit(f"{SHEET}: {name} is {width} x {height}, its drawing {image.width} x {image.height}")
        if frames != image.frames:
            raise SystemExit(f"{SHEET}: {name} has {frames} frames, its drawing {image.frames}")
        box = (left - PAD, top - PAD, left + width + PAD, top + height + PAD)
        if min(box[:2]) < 0 or box[2] > ATLAS_SIZE[0] or box[3] > ATLAS_SIZE[1]:
            raise SystemExit(f"{SHEET}: {name} and its padding leave the {ATLAS_SIZE[0]} x {ATLAS_SIZE[1]} atlas")
        for other, o in boxes.items():
            if box[0] < o[2] and o[0] < box[2] and box[1] < o[3] and o[1] < box[3]:
                raise SystemExit(f"{SHEET}: {name} and {other} overlap, with their padding of {PAD} texels")
        boxes[name] = box
    return {name: rect[:2] for name, rect in rects.items()}


def write_atlas(images, places):
    width, height = ATLAS_SIZE
    grid = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for name, image, wrap in images:
        left, top = places[name]
        for y in range(-PAD, image.height + PAD):
            row = grid[top + y]
            for x in range(-PAD, image.width + PAD):
                row[left + x] = image.texel(x, y, wrap)
    write_png(OUT / ATLAS, width, height, lambda x, y: grid[y][x])


def main():
    ship = frames_image(*SHIP_FRAME, *SHIP_GRID, [supersampled(ship_frame(*f)) for f in SHIP_FLAMES])
    # (name, image, wrap): a wrapped image is a tile, padded from its
    # opposite edges so that its copies meet without a seam.
    images = [
        ("space", Image(256, 256, space), True),
        ("ship", ship, False),
        ("gem", Image(16, 16, supersampled(gem)), False),
        ("glow", Image(32, 32, glow), False),
        ("shadow", Image(32, 32, shadow), False),
        ("vignette", Image(64, 64, vignette), False),
        ("white", Image(4, 4, white), False),
    ]
    write_atlas(images, place(images, read_sheet()))


if __name__ == "__main__":
    main()
