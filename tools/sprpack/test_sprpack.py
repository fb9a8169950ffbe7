#!/usr/bin/env python3
"""sprpack on folders made here: the same input packs to the same bytes,
atlases are powers of two, padding repeats the edge texels, a pivot left of
and above the kept texels stays expressible, a folder too big for one atlas
spills into a second, and every refused input ends with its reason and
writes nothing."""
import re
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "scripts"))
from video_api.pixels import read_png, write_png  # noqa: E402

tool, work = str(Path(sys.argv[1]).resolve()), Path(sys.argv[2])
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
failures = []


def run(args, cwd=work):
    return subprocess.run([tool, *args], cwd=cwd, capture_output=True, text=True)


def folder(name, images):
    """images: file name -> (width, height, pixel function)."""
    path = work / name
    path.mkdir()
    for file, (w, h, pixel) in images.items():
        write_png(path / file, w, h, pixel)
    return path


def opaque(colour):
    return lambda x, y: colour + (255,)


def boxed(box, colour):
    left, top, right, bottom = box
    return lambda x, y: colour + (255,) if left <= x < right and top <= y < bottom else (0, 0, 0, 0)


def sheet_entries(path):
    return {m[1]: m[2] for m in re.finditer(r"\( (?:img|anim) (\S+) (.*) \)\n", path.read_text())}


# Determinism: two runs, output compared byte for byte.
art = folder("art", {
    "a.png": (13, 9, boxed((3, 1, 13, 7), (200, 10, 10))),
    "b.png": (7, 30, opaque((10, 200, 10))),
    "c.png": (33, 5, boxed((0, 0, 30, 5), (10, 10, 200))),
    "run_1.png": (9, 9, boxed((2, 2, 7, 7), (90, 90, 90))),
    "run_2.png": (9, 9, boxed((1, 3, 8, 6), (120, 90, 90))),
})
outputs = []
for n in (1, 2):
    r = run(["--prefix", "sprites/", "art", f"out{n}/pack"])
    if r.returncode != 0:
        failures.append(f"packing art: {r.stderr}")
    outputs.append({p.name: p.read_bytes() for p in sorted((work / f"out{n}").iterdir())})
if outputs[0] != outputs[1] or set(outputs[0]) != {"pack.mml", "pack.png", "pack_anims.mml"}:
    failures.append(f"two packs of one folder differ: {sorted(outputs[0])} / {sorted(outputs[1])}")

atlas = read_png(work / "out1" / "pack.png")
if atlas.width & (atlas.width - 1) or atlas.height & (atlas.height - 1):
    failures.append(f"atlas {atlas.width}x{atlas.height} is not a power of two")
b = sheet_entries(work / "out1" / "pack.mml")["b"]
left, top, right, bottom = map(int, re.search(r"src (\d+),(\d+),(\d+),(\d+)", b).groups())
for x, y in ((left - 1, top), (right, bottom - 1), (left, top - 1), (left - 1, bottom)):
    if atlas.rgb(x, y) != (10, 200, 10):
        failures.append(f"padding texel ({x}, {y}) of b is {atlas.rgb(x, y)}, not its edge colour")

# A lone sprite lands at the atlas corner: its pivot (0, 0) lies left of and
# above its kept texel, and must not read as "no pivot" (both negative).
folder("corner", {"dot.png": (5, 5, boxed((4, 4, 5, 5), (255, 0, 0)))})
r = run(["--pivot", "0,0", "--padding", "0", "corner", "corner_out/pack"])
cntr = re.search(r"cntr (\S+),(\S+) ", (work / "corner_out" / "pack.mml").read_text()) if r.returncode == 0 else None
src = re.search(r"src (\d+),(\d+),", (work / "corner_out" / "pack.mml").read_text()) if cntr else None
if not cntr or (float(cntr[1]) < 0 and float(cntr[2]) < 0):
    failures.append(f"corner pivot: {r.stderr} {cntr and cntr.groups()}")
elif float(src[1]) - float(cntr[1]) != 4.5 or float(src[2]) - float(cntr[2]) != 4.5:
    failures.append(f"corner pivot {cntr.groups()} for src {src.groups()}: the kept texel is not 4 in from it")

# More than one atlas holds: the rest spills into pack_2.png.
folder("many", {f"s{k}.png": (40, 40, opaque((k * 20, 0, 0))) for k in range(6)})
r = run(["--max-size", "64", "many", "many_out/pack"])
textures = set(re.findall(r"tex (\S+) ", (work / "many_out" / "pack.mml").read_text())) if r.returncode == 0 else set()
if textures != {"pack.png", "pack_2.png", "pack_3.png", "pack_4.png", "pack_5.png", "pack_6.png"}:
    failures.append(f"six 40x40 images in 64x64 atlases: {textures} {r.stderr}")

# Refusals: (case, folder contents or None, extra arguments, message part).
bad_png = work / "bad_png"
bad_png.mkdir()
(bad_png / "x.png").write_bytes(b"not a png at all, really")
huge = work / "huge"
huge.mkdir()
header = struct.pack(">IIBBBBB", 100000, 2, 8, 6, 0, 0, 0)
(huge / "h.png").write_bytes(b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + header +
                             struct.pack(">I", zlib.crc32(b"IHDR" + header)))
REFUSED = [
    ("not a PNG", "bad_png", [], "x.png: not a PNG file"),
    ("huge header", "huge", [], "100000x2 does not fit an atlas of at most 2048"),
    ("frame sizes", {"w_1.png": (4, 4, opaque((1, 1, 1))), "w_2.png": (5, 4, opaque((1, 1, 1)))}, [],
     "the frames of w differ in size"),
    ("frame gap", {"w_1.png": (4, 4, opaque((1, 1, 1))), "w_3.png": (4, 4, opaque((1, 1, 1)))}, [],
     "w: frame 2 is missing"),
    ("strip cut", {"s.png": (10, 4, opaque((1, 1, 1)))}, ["--strip", "s=3x4"], "is not whole frames of 3x4"),
    ("strip of one", {"s.png": (3, 4, opaque((1, 1, 1)))}, ["--strip", "s=3x4"], "a strip needs at least 2 frames"),
    ("name", {"a b.png": (3, 4, opaque((1, 1, 1)))}, [], "names use only letters"),
    ("clash", {"w.png": (3, 4, opaque((1, 1, 1))), "w_1.png": (3, 4, opaque((1, 1, 1))),
               "w_2.png": (3, 4, opaque((1, 1, 1)))}, [], "a sprite and a sequence have that name"),
    ("size option", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--max-size", "100"], "is not a power of two"),
    ("padding option", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--padding", "17"], "outside 0-16"),
    ("fps target", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--fps", "a=12"], "there is no sequence of that name"),
    ("fps zero", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--fps", "0"], "outside 1-1000"),
    ("pivot", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--pivot", "half"], "is not X,Y"),
    ("prefix", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--prefix", "my sprites/"], "holds a space"),
    ("too big", {"a.png": (60, 4, opaque((1, 1, 1)))}, ["--max-size", "64", "--padding", "4"],
     "with its padding it does not fit an atlas of 64"),
    ("empty folder", {}, [], "no PNG files"),
    ("unknown option", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--trim"], "unknown option --trim"),
    ("out name", {"a.png": (3, 4, opaque((1, 1, 1)))}, ["--max-size", "64"], "OUT '': names are 1 to 31"),
]
for k, (case, contents, extra, message) in enumerate(REFUSED):
    source = contents if isinstance(contents, str) else folder(f"refused{k}", contents).name
    r = run(extra + [source, f"refused_out{k}/" if case == "out name" else f"refused_out{k}/pack"])
    if r.returncode != 1 or message not in r.stderr:
        failures.append(f"{case}: status {r.returncode}, stderr {r.stderr!r}, expected {message!r}")
    if (work / f"refused_out{k}").exists():
        failures.append(f"{case}: a refused pack wrote {sorted((work / f'refused_out{k}').iterdir())}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok sprpack")
