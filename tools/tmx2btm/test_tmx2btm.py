#!/usr/bin/env python3
"""tmx2btm on Tiled's examples and on hand-made maps: what converts is read
back from the BTM0 file; what is refused names its reason and leaves no file.
Hostile maps (sizes that wrap or that the data cannot hold, devices, pipes,
oversized and bombed files, NaN positions) are refused cleanly; outputs
replace symlinks instead of following them, and a failed write leaves the
previous outputs as they were.

    test_tmx2btm.py TMX2BTM WORK_DIR
"""
import base64
import gzip
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import zlib
from pathlib import Path

TOOL = sys.argv[1]
WORK = Path(sys.argv[2])
EXAMPLES = Path("/usr/share/doc/tiled/examples")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def lz_decompress(data):
    n = struct.unpack_from("<I", data)[0]
    out, i = bytearray(), 4
    while len(out) < n:
        flags = data[i]
        i += 1
        for bit in range(8):
            if len(out) >= n:
                break
            if flags >> bit & 1:
                m = data[i] | data[i + 1] << 8
                i += 2
                base = 0 if len(out) <= 2048 else len(out) - 2048
                src = base + (m & 2047)
                for k in range((m >> 11) + 3):
                    out.append(out[src + k])
            else:
                out.append(data[i])
                i += 1
    return bytes(out)


def read_btm(path):
    d = Path(path).read_bytes()
    assert d[:4] == b"BTM0"
    tw, th, w, h, nsets = struct.unpack_from("<HHIII", d, 4)
    at = 20
    sets = []
    for _ in range(nsets):
        (ln,) = struct.unpack_from("<I", d, at)
        name = d[at + 4:at + 4 + ln].decode()
        at += 4 + ln
        (na,) = struct.unpack_from("<I", d, at)
        anims = [struct.unpack_from("<III", d, at + 4 + 12 * k) for k in range(na)]
        at += 4 + 12 * na
        sets.append((name, anims))
    (nobj,) = struct.unpack_from("<I", d, at)
    objects = [struct.unpack_from("<III", d, at + 4 + 12 * k) for k in range(nobj)]
    at += 4 + 12 * nobj
    (nl,) = struct.unpack_from("<I", d, at)
    at += 4
    layers = []
    for _ in range(nl):
        (ln,) = struct.unpack_from("<I", d, at)
        name = d[at + 4:at + 4 + ln].decode()
        at += 4 + ln
        (size,) = struct.unpack_from("<I", d, at)
        raw = lz_decompress(d[at + 4:at + 4 + size])
        at += 4 + size
        layers.append((name, list(struct.unpack("<%dH" % (w * h), raw))))
    (size,) = struct.unpack_from("<I", d, at)
    bits = lz_decompress(d[at + 4:at + 4 + size])
    solid = [bits[i // 8] >> (7 - i % 8) & 1 for i in range(w * h)]
    check(at + 4 + size == len(d), f"{path}: nothing after the collision grid")
    return dict(tile=(tw, th), size=(w, h), sets=sets, objects=objects, layers=layers, solid=solid)


def run(args, preexec_fn=None):
    try:
        return subprocess.run([TOOL] + [str(a) for a in args], capture_output=True, text=True, timeout=120,
                              preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, -999, "", "timed out")


def write_png(path, w, h, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                           chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tileset_xml(tile=16, extra="", name="set", image="tiles.png", cols=4, rows=4, margin=0, spacing=0):
    iw = 2 * margin + cols * tile + (cols - 1) * spacing
    ih = 2 * margin + rows * tile + (rows - 1) * spacing
    return (f'<tileset name="{name}" tilewidth="{tile}" tileheight="{tile}" tilecount="{cols * rows}" '
            f'columns="{cols}" margin="{margin}" spacing="{spacing}"><image source="{image}" width="{iw}" '
            f'height="{ih}"/>{extra}</tileset>')


def layer_xml(name, gids, w, encoding="csv", extra=""):
    if encoding == "csv":
        data = '<data encoding="csv">' + ",".join(map(str, gids)) + "</data>"
    elif encoding == "xml":
        data = "<data>" + "".join(f'<tile gid="{g}"/>' for g in gids) + "</data>"
    else:
        raw = struct.pack("<%dI" % len(gids), *gids)
        compression = encoding.split("+")[1] if "+" in encoding else ""
        if compression == "zlib":
            raw = zlib.compress(raw)
        elif compression == "gzip":
            raw = gzip.compress(raw)
        attr = f' compression="{compression}"' if compression else ""
        data = f'<data encoding="base64"{attr}>' + base64.b64encode(raw).decode() + "</data>"
    return f'<layer name="{name}" width="{w}" height="{len(gids) // w}"{extra}>{data}</layer>'


def map_xml(body, w=4, h=2, tile=16, orientation="orthogonal", extra=""):
    return (f'<?xml version="1.0"?><map version="1.5" orientation="{orientation}" renderorder="right-down" '
            f'width="{w}" height="{h}" tilewidth="{tile}" tileheight="{tile}" infinite="0"{extra}>{body}</map>')


def refused(name, text, reason, extra_args=(), src=None):
    if src is None:
        src = WORK / f"{name}.tmx"
        src.write_text(text)
    out = WORK / "refused" / f"{name}.btm"
    r = run(list(extra_args) + [src, out])
    check(r.returncode == 1, f"{name}: refused with status 1, no crash (got {r.returncode})")
    check(reason in r.stderr, f"{name}: the message names '{reason}' (got: {r.stderr.strip()})")
    left = list((WORK / "refused").iterdir())
    check(not left, f"{name}: nothing left behind ({left})")


def gzip_bomb(path, size):
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b" " * (1 << 20)
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(z.compress(block))
        f.write(z.flush())


def hostile_maps():
    """Sizes that wrap in 32 bits or that the file's data cannot hold, files
    that are no regular files or too large, bombs and NaN positions: each is
    refused with a message (status 1, no crash, nothing allocated for the
    declared size)."""
    ts = '<tileset firstgid="1" source="set.tsx"/>'
    one = layer_xml("a", [1] * 8, 4)
    # 2 x 2^31 wraps to 0 in 32 bits: the fit check passed and tile 0 was
    # read 2^31 pixels outside its image.
    wrap = ('<tileset firstgid="1" name="w" tilewidth="16" tileheight="16" tilecount="16" columns="4" '
            'margin="2147483648" spacing="0"><image source="tiles.png" width="64" height="64"/></tileset>')
    refused("margin_wraps", map_xml(wrap + one), "which no tileset has")
    wrap_spacing = wrap.replace('margin="2147483648" spacing="0"', 'margin="0" spacing="4294967280"')
    refused("spacing_wraps", map_xml(wrap_spacing + layer_xml("a", [2] * 8, 4)), "which no tileset has")
    # 2^27-pixel tiles: 32 of them wrapped to 0 and passed the atlas check.
    big = 1 << 27
    big_set = (wrap.replace('tilewidth="16" tileheight="16"', f'tilewidth="{big}" tileheight="{big}"')
               .replace('margin="2147483648"', 'margin="0"'))
    empty = layer_xml("a", [0] * 8, 4)  # it converted, with tile sizes stored as 0
    refused("tile_2_27", map_xml(big_set + empty, tile=big), "which no power-of-two atlas holds whole")
    refused("tile_1024", map_xml(big_set.replace(str(big), "1024") + empty, tile=1024), "above 512")
    # 46340 x 46340 cells declared by a few bytes of data, in every encoding.
    n = 46340
    for encoding in ["csv", "xml", "base64", "base64+zlib", "base64+gzip"]:
        data = layer_xml("a", [1] * 8, 4, encoding).replace('width="4" height="2"', f'width="{n}" height="{n}"')
        refused(f"huge_{encoding.replace('+', '_')}", map_xml(ts + data, w=n, h=n), "does not hold one tile per cell")
    refused("too_many_cells", map_xml(ts, w=65536, h=65536), "the map is too large")
    refused("negative_size", map_xml(ts + one, w=-4), "not a whole number")
    # Files that are no regular files, or too large, or bombs.
    refused("dev_zero", map_xml('<tileset firstgid="1" source="/dev/zero"/>' + one), "is not a regular file")
    fifo = WORK / "pipe.tsx"
    if not fifo.exists():
        os.mkfifo(fifo)
    refused("fifo", map_xml('<tileset firstgid="1" source="pipe.tsx"/>' + one), "is not a regular file")
    image_fifo = tileset_xml(image="pipe.tsx")
    refused("fifo_image", map_xml(image_fifo.replace("<tileset ", '<tileset firstgid="1" ') + one),
            "is not a regular file")
    with open(WORK / "huge.tsx", "wb") as f:
        f.truncate((64 << 20) + 1)
    refused("oversized", map_xml('<tileset firstgid="1" source="huge.tsx"/>' + one), "is larger than 64 MiB")
    gzip_bomb(WORK / "bomb.tmx.gz", 300 << 20)
    refused("gzip_bomb", "", "unpacks to more than", src=WORK / "bomb.tmx.gz")
    gzip_bomb(WORK / "bomb.tsx", 300 << 20)
    refused("tsx_bomb", map_xml('<tileset firstgid="1" source="bomb.tsx"/>' + one), "unpacks to more than")
    # A position of NaN converted to a tile through undefined behaviour.
    refused("nan_object", map_xml(ts + one + '<objectgroup><object id="3" x="nan" y="0"/></objectgroup>'),
            "not a number")


def outputs_replaced_safely():
    """A symlink at an output path is replaced, its target untouched; a write
    that fails (a file-size limit standing in for a full disk) leaves every
    previous output as it was, and no temporary file behind."""
    out = WORK / "safe"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    src = WORK / "safe.tmx"
    src.write_text(map_xml('<tileset firstgid="1" source="set.tsx"/>' + layer_xml("ground", [1, 2, 0, 6, 4, 4, 4, 6], 4)
                           + layer_xml("walls", [0, 0, 1, 0, 0, 0, 0, 1], 4, extra=' visible="0"')))
    victim_map, victim_atlas = WORK / "victim_map.txt", WORK / "victim_atlas.txt"
    victim_map.write_text("not yours")
    victim_atlas.write_text("not yours either")
    (out / "level.btm").symlink_to(victim_map)
    (out / "level_0.png").symlink_to(victim_atlas)
    r = run([src, out / "level.btm"])
    check(r.returncode == 0, f"converts over symlinks ({r.stderr.strip()})")
    check(victim_map.read_text() == "not yours" and victim_atlas.read_text() == "not yours either",
          "the symlinks' targets are untouched")
    check(not (out / "level.btm").is_symlink() and not (out / "level_0.png").is_symlink(),
          "the outputs replaced the symlinks")
    if r.returncode == 0:
        check(read_btm(out / "level.btm")["solid"] == [0] * 8, "the map written over the symlink reads back")

    before = {p.name: p.read_bytes() for p in out.iterdir()}
    # The same map with its collision from the walls: other bytes to write.
    probe = WORK / "safe_probe"
    shutil.rmtree(probe, ignore_errors=True)
    probe.mkdir()
    run(["--collision-layer", "walls", src, probe / "level.btm"])
    sizes = sorted(p.stat().st_size for p in probe.iterdir())
    check(len(sizes) == 3 and sizes[0] < sizes[1], f"the probe wrote three outputs of different sizes ({sizes})")

    def file_size_limit(n):
        def apply():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))
        return apply

    for limit in [1, sizes[0]]:  # the first output fails; the smaller fits and the larger fails
        r = run(["--collision-layer", "walls", src, out / "level.btm"], preexec_fn=file_size_limit(limit))
        check(r.returncode == 1 and "cannot write" in r.stderr, f"limit {limit}: the failed write is reported "
              f"({r.returncode}, {r.stderr.strip()})")
        after = {p.name: p.read_bytes() for p in out.iterdir()}
        check(after == before, f"limit {limit}: the previous outputs are as they were, nothing else is left "
              f"({sorted(after)})")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    (WORK / "refused").mkdir(parents=True)
    # Tile i of the 4 x 4 test tileset has red = 16 i, and a green top-left texel.
    write_png(WORK / "tiles.png", 64, 64,
              lambda x, y: (16 * ((y // 16) * 4 + x // 16), 255 if x % 16 == 0 and y % 16 == 0 else 0, 0, 255))

    # ---- Tiled's examples ----
    if EXAMPLES.is_dir():
        for example, layers in [("desert.tmx", 1), ("rpg/island.tmx", 3), ("orthogonal-outside.tmx.gz", 2)]:
            out = WORK / "examples" / (Path(example).name.split(".")[0] + ".btm")
            out.parent.mkdir(exist_ok=True)
            r = run([EXAMPLES / example, out])
            check(r.returncode == 0, f"{example} converts ({r.stderr.strip()})")
            if r.returncode == 0:
                m = read_btm(out)
                check(len(m["layers"]) == layers, f"{example}: {layers} layers")
                check(all(v & 1023 != 0 or v == 0 for _, t in m["layers"] for v in t if v >> 10 == 0),
                      f"{example}: no tile is value 0")
        island = read_btm(WORK / "examples" / "island.btm")
        check(all(a[0] == 1000 and a[2] - a[1] == 3 for a in island["sets"][0][1]) and island["sets"][0][1],
              "island: its 4-frame water animations, 1000 ms per frame")
        for example, reason in [
            ("perspective_walls.tmx", "not powers of two"),
            ("sewers.tmx", "not powers of two"),
            ("isometric_grass_and_water.tmx", "isometric maps"),
            ("isometric_staggered_grass_and_water.tmx.gz", "staggered maps"),
            ("hexagonal-mini.tmx", "hexagonal maps"),
            ("test_hexagonal_tile_60x60x30.tmx", "hexagonal maps"),
            ("sticker-knight/map/sandbox.tmx.gz", "tiles of other sizes"),
            ("sticker-knight/map/sandbox2.tmx.gz", "tiles of other sizes"),
            ("sewer_automap/sewers.tmx", "not powers of two"),
        ] + [(f"sewer_automap/rule_00{i}.tmx", "not powers of two") for i in range(1, 10)]:
            out = WORK / "refused" / "example.btm"
            r = run([EXAMPLES / example, out])
            check(r.returncode != 0 and reason in r.stderr, f"{example} refused for {reason} (got: {r.stderr.strip()})")
            check(not list((WORK / "refused").iterdir()), f"{example}: nothing left behind")
    else:
        print("Tiled's examples are missing (Debian package tiled): skipped")

    # ---- Hand-made maps that convert ----
    anim = ('<tile id="5"><animation><frame tileid="5" duration="100"/><frame tileid="9" duration="100"/>'
            '<frame tileid="2" duration="100"/></animation></tile>'
            '<tile id="3"><properties><property name="solid" type="bool" value="true"/></properties></tile>')
    H, V, D = 0x80000000, 0x40000000, 0x20000000
    ground = [1, 2, 0, 6, 4 | H, 4 | V | D, 4, 6]
    walls = [0, 0, 1, 0, 0, 0, 0, 1]
    for encoding in ["csv", "xml", "base64", "base64+zlib", "base64+gzip"]:
        body = (f'<tileset firstgid="1" source="set.tsx"/>' + layer_xml("ground", ground, 4, encoding) +
                layer_xml("walls", walls, 4, encoding, ' visible="0"') +
                '<objectgroup name="things"><object id="7" x="35" y="17"/><object id="9" x="0.5" y="31"/>'
                '</objectgroup>')
        # The spaced tileset image: margin 1, spacing 2, tile i red = 16 i.
        write_png(WORK / "tiles_spaced.png", 2 + 64 + 6, 2 + 64 + 6,
                  lambda x, y: (16 * ((max(y - 1, 0) // 18) * 4 + max(x - 1, 0) // 18) % 256, 0, 0, 255))
        (WORK / "set.tsx").write_text(tileset_xml(extra=anim, margin=1, spacing=2, image="tiles_spaced.png"))
        src = WORK / f"hand_{encoding.replace('+', '_')}.tmx"
        src.write_text(map_xml(body))
        out = WORK / "out" / f"{src.stem}.btm"
        out.parent.mkdir(exist_ok=True)
        r = run(["--collision-layer", "walls", "--texture-prefix", "levels/", src, out])
        check(r.returncode == 0, f"{encoding}: converts ({r.stderr.strip()})")
        if r.returncode != 0:
            continue
        m = read_btm(out)
        check(m["tile"] == (16, 16) and m["size"] == (4, 2), f"{encoding}: sizes")
        check([l[0] for l in m["layers"]] == ["ground"], f"{encoding}: the hidden layer is not drawn")
        check(m["solid"] == walls, f"{encoding}: collision from the layer")
        check(m["objects"] == [(7, 2, 1), (9, 0, 1)], f"{encoding}: objects in tiles ({m['objects']})")
        check(m["sets"][0][0] == f"levels/{src.stem}_0.png", f"{encoding}: atlas path with the prefix")
        t = m["layers"][0][1]
        # Slot 0 stays empty; tile 0 -> slot 1, tile 1 -> slot 2, animated tile 5 -> slots 3-5,
        # flipped variants of tile 3 get slots of their own, plain tile 3 another.
        check(t[0] == 1 and t[1] == 2 and t[2] == 0 and t[3] == 3 and t[7] == 3, f"{encoding}: values {t}")
        check(len({t[4], t[5], t[6]}) == 3 and min(t[4], t[5], t[6]) >= 6, f"{encoding}: baked flips {t}")
        check(m["sets"][0][1] == [(100, 3, 5)], f"{encoding}: the animation ({m['sets'][0][1]})")
    # The atlas: 9 slots (the empty one, 2 plain tiles, 3 frames, 3 variants of tile 3).
    import_ok = True
    try:
        atlas = (WORK / "out" / "hand_csv_0.png").read_bytes()
        check(atlas[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", atlas[16:24]) == (256, 16),
              "the atlas is 16 x 1 tiles of 16 pixels (256 x 16)")
    except FileNotFoundError:
        import_ok = False
    check(import_ok, "the atlas is written")

    src = WORK / "by_property.tmx"
    src.write_text(map_xml('<tileset firstgid="1" source="set.tsx"/>' + layer_xml("ground", ground, 4)))
    r = run(["--collision-property", "solid", src, WORK / "out" / "by_property.btm"])
    check(r.returncode == 0, "collision from a tile property converts")
    if r.returncode == 0:
        check(read_btm(WORK / "out" / "by_property.btm")["solid"] == [0, 0, 0, 0, 1, 1, 1, 0],
              "collision from the property 'solid' of tile 3, flipped or not")

    # ---- Hand-made maps for every refused feature ----
    ts = '<tileset firstgid="1" source="set.tsx"/>'
    one = layer_xml("a", [1] * 8, 4)
    refused("isometric", map_xml(ts + one, orientation="isometric"), "isometric maps")
    refused("staggered", map_xml(ts + one, orientation="staggered"), "staggered maps")
    refused("hexagonal", map_xml(ts + one, orientation="hexagonal"), "hexagonal maps")
    (WORK / "set24.tsx").write_text(tileset_xml(tile=24))
    refused("tile24", map_xml('<tileset firstgid="1" source="set24.tsx"/>' + one, tile=24), "not powers of two")
    refused("layers17", map_xml(ts + one * 17), "more than 16 layers")
    irregular = ('<tile id="0"><animation><frame tileid="0" duration="100"/><frame tileid="1" duration="150"/>'
                 '</animation></tile>')
    (WORK / "irregular.tsx").write_text(tileset_xml(extra=irregular))
    refused("irregular", map_xml('<tileset firstgid="1" source="irregular.tsx"/>' + one), "irregular animations")
    refused("missing_tsx", map_xml('<tileset firstgid="1" source="nowhere.tsx"/>' + one), "missing external tileset")
    refused("image_layer", map_xml(ts + one + '<imagelayer name="sky"><image source="tiles.png"/></imagelayer>'),
            "image layers")
    refused("group", map_xml(ts + f'<group name="g">{one}</group>'), "group layers")
    refused("opacity", map_xml(ts + layer_xml("a", [1] * 8, 4, extra=' opacity="0.5"')), "layer opacity")
    refused("offset", map_xml(ts + layer_xml("a", [1] * 8, 4, extra=' offsetx="3"')), "layer offsets")
    refused("infinite", map_xml(ts + one).replace('infinite="0"', 'infinite="1"'), "infinite maps")
    refused("collection", map_xml('<tileset firstgid="1" name="c" tilewidth="16" tileheight="16">'
                                  '<tile id="0"><image source="tiles.png"/></tile></tileset>' + one),
            "image collection tilesets")
    refused("zstd", map_xml(ts + one.replace('encoding="csv"', 'encoding="base64" compression="zstd"')
                            .replace(",".join(["1"] * 8), "AAAA")), "zstd layer data")
    (WORK / "set32.tsx").write_text(tileset_xml(tile=32))
    refused("other_size", map_xml('<tileset firstgid="1" source="set32.tsx"/>' + one), "tiles of other sizes")
    refused("unknown_gid", map_xml(ts + layer_xml("a", [99] * 8, 4)), "which no tileset has")
    refused("hex_rotation", map_xml(ts + layer_xml("a", [1 | 0x10000000] * 8, 4)), "hexagonal rotation")
    refused("no_collision_layer", map_xml(ts + one), "no tile layer is named", ["--collision-layer", "walls"])
    refused("malformed", "<map", "not a well-formed")

    hostile_maps()
    outputs_replaced_safely()

    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
