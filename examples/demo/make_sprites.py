#!/usr/bin/env python3
"""Draws the demo's sprites into sprites/*.png (RGBA, power-of-two sizes).
The PNGs are committed; run this again after changing a drawing:

    python3 examples/demo/make_sprites.py
"""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent / "sprites"


def write_png(path, size, pixel):
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw.extend(max(0, min(255, round(c * 255))) for c in pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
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


def ship(u, v):
    """A dart pointing up: steel hull, orange wing tips, a cyan canopy."""
    hull = [(16, 1), (22, 20), (29, 27), (29, 30), (19, 27), (16, 30), (13, 27), (3, 30), (3, 27), (10, 20)]
    if not inside_polygon(u, v, hull):
        return (0, 0, 0, 0)
    if math.hypot((u - 16) / 2.2, v - 14) < 4.2:
        return (0.35, 0.95, 1.0, 1)
    if v > 24 and abs(u - 16) > 8:
        return (1.0, 0.55, 0.15, 1)
    shade = 0.55 + 0.4 * (1 - abs(u - 16) / 13)
    edge = min(abs(u - 16) / 13, 1)
    return (shade * 0.8, shade * 0.85, shade, 1) if edge < 0.85 else (0.3, 0.32, 0.4, 1)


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


def main():
    OUT.mkdir(exist_ok=True)
    write_png(OUT / "ship.png", 32, supersampled(ship))
    write_png(OUT / "gem.png", 16, supersampled(gem))
    write_png(OUT / "glow.png", 32, glow)
    write_png(OUT / "shadow.png", 32, shadow)
    write_png(OUT / "vignette.png", 64, vignette)
    write_png(OUT / "space.png", 256, space)


if __name__ == "__main__":
    main()
