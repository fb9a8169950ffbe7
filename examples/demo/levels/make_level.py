#!/usr/bin/env python3
"""Draws the demo level's tileset (station_tiles.png, 4 x 3 tiles of 32
pixels) and writes the level as a Tiled map (station.tmx), the form a level
designer edits. Run again only to start the level over; after editing
station.tmx in Tiled, convert it for the game (from the repository's top
folder):

    build/tools/tmx2btm/tmx2btm --collision-property solid --texture-prefix levels/ \\
        examples/demo/levels/station.tmx examples/demo/levels/station.btm

Every run writes the same bytes.
"""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
T = 32
W, H = 60, 19
FLIP_H, FLIP_V = 0x80000000, 0x40000000


def write_png(path, width, height, texel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(texel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def rock(x, y):
    n = (x * 7 + y * 13 + (x * y) % 5) % 9
    return (90 + 4 * n, 70 + 3 * n, 60 + 2 * n, 255)


def tile_texel(tile, x, y):
    if tile == 0:  # rock
        return rock(x, y)
    if tile == 1:  # rock with a lit top edge
        return (200, 170, 120, 255) if y < 4 else rock(x, y)
    if tile == 2:  # rock corner (top-left rounded off)
        return rock(x, y) if (x - 31) ** 2 + (y - 31) ** 2 < 31 ** 2 else (0, 0, 0, 0)
    if tile == 3:  # metal panel
        edge = x in (0, 31) or y in (0, 31)
        rivet = (x - 5) ** 2 + (y - 5) ** 2 < 5 or (x - 26) ** 2 + (y - 26) ** 2 < 5
        return (60, 70, 90, 255) if edge else (220, 220, 230, 255) if rivet else (120, 130, 150, 255)
    if 4 <= tile <= 7:  # beacon, four frames of a pulsing light
        r = math.hypot(x - 15.5, y - 15.5)
        glow = max(0.0, 1 - r / (6 + 3 * (tile - 4)))
        return (255, int(120 + 100 * glow), 40, int(255 * glow)) if glow > 0 else (0, 0, 0, 0)
    if tile != 8:
        return (0, 0, 0, 0)
    # girder in the background
    on = abs(x - y) < 2 or abs(x + y - 31) < 2 or y < 2 or y > 29
    return (50, 60, 80, 200) if on else (0, 0, 0, 0)


def main():
    write_png(HERE / "station_tiles.png", 4 * T, 3 * T, lambda x, y: tile_texel((y // T) * 4 + x // T, x % T, y % T))

    back = [0] * (W * H)
    walls = [0] * (W * H)
    decor = [0] * (W * H)
    gid = lambda tile: tile + 1
    for x in range(W):
        for y in (0, H - 1):
            walls[y * W + x] = gid(0)
        walls[1 * W + x] = gid(1) | FLIP_V  # the lit edge faces down, into the level
        walls[(H - 2) * W + x] = gid(1)
        if x % 6 == 3:
            for y in range(3, H - 3):
                back[y * W + x] = gid(8)
    # Pillars from the floor and the ceiling, with rounded corners.
    for px, top, bottom in [(12, 2, 7), (22, 11, 17), (33, 2, 6), (41, 12, 17), (50, 2, 8)]:
        for y in range(top, bottom):
            walls[y * W + px] = gid(3)
            walls[y * W + px + 1] = gid(3)
        if top > 2:
            walls[(top - 1) * W + px] = gid(2)
            walls[(top - 1) * W + px + 1] = gid(2) | FLIP_H
    for x in (8, 27, 45, 56):
        decor[3 * W + x] = gid(4)
        decor[(H - 4) * W + x] = gid(4)

    def layer(name, tiles):
        rows = ",\n".join(",".join(str(v) for v in tiles[y * W:(y + 1) * W]) for y in range(H))
        return (f' <layer name="{name}" width="{W}" height="{H}">\n  <data encoding="csv">\n{rows}\n'
                f'  </data>\n </layer>\n')

    anim = "".join(f'<frame tileid="{4 + i}" duration="150"/>' for i in range(4))
    solid = '<properties><property name="solid" type="bool" value="true"/></properties>'
    tiles = "".join(f'  <tile id="{i}">{solid}</tile>\n' for i in range(4))
    gems = [(6, 9), (17, 5), (28, 13), (37, 9), (47, 5), (55, 12)]
    objects = "".join(f'  <object id="{i + 1}" name="gem" x="{x * T}" y="{y * T}"/>\n' for i, (x, y) in enumerate(gems))
    text = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<map version="1.5" tiledversion="1.5.0" orientation="orthogonal" renderorder="right-down" width="{W}" '
        f'height="{H}" tilewidth="{T}" tileheight="{T}" infinite="0" nextlayerid="5" nextobjectid="{len(gems) + 1}">\n'
        f' <tileset firstgid="1" name="station" tilewidth="{T}" tileheight="{T}" tilecount="12" columns="4">\n'
        f'  <image source="station_tiles.png" width="{4 * T}" height="{3 * T}"/>\n'
        f'{tiles}  <tile id="4"><animation>{anim}</animation></tile>\n'
        ' </tileset>\n' + layer("back", back) + layer("walls", walls) + layer("decor", decor) +
        f' <objectgroup name="gems">\n{objects} </objectgroup>\n</map>\n')
    (HERE / "station.tmx").write_text(text)


if __name__ == "__main__":
    main()
