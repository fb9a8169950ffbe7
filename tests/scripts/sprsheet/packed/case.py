# A folder of odd-sized images with uneven transparent borders, numbered
# frames and a strip, packed by sprpack and drawn through the sheet: every
# texel of every source image comes back at its untrimmed place.
import subprocess
from pathlib import Path

from video_api.pixels import read_png, write_png

WINDOW = True
ENV = {"TREVAN_SCREENSHOT": "shot.png:2"}


def pattern(width, height, box, seed):
    """Opaque texels inside box (left, top, right, bottom), all different,
    transparent outside."""
    left, top, right, bottom = box

    def pixel(x, y):
        if left <= x < right and top <= y < bottom:
            return ((seed * 40 + x * 17) % 200 + 40, (y * 23 + seed * 11) % 200 + 40, (x * y * 7 + seed) % 256, 255)
        return (0, 0, 0, 0)
    return pixel


# name: (width, height, opaque box, pivot given on the command line)
SPRITES = {
    "ball": (13, 9, (3, 1, 13, 7), None),
    "bar": (7, 21, (0, 0, 7, 21), None),
    "dot": (5, 5, (4, 4, 5, 5), (0, 0)),
    "feet": (10, 6, (2, 3, 9, 6), (0.5, 1)),
    "empty": (6, 4, (0, 0, 0, 0), None),
}
WALK = [(11, 7, (2, 1, 8, 7)), (11, 7, (4, 0, 9, 5)), (11, 7, (1, 2, 6, 6))]
SPIN_FRAME = (9, 8)
SPIN_BOXES = [(1, 1, 8, 7), (0, 2, 9, 6), (3, 0, 6, 8)]


def test(ctx):
    art = ctx.dir / "art"
    art.mkdir()
    sources = {}
    for seed, (name, (w, h, box, _)) in enumerate(SPRITES.items()):
        write_png(art / f"{name}.png", w, h, pattern(w, h, box, seed))
        sources[name] = (w, h, pattern(w, h, box, seed))
    for k, (w, h, box) in enumerate(WALK):
        write_png(art / f"walk_{k + 1}.png", w, h, pattern(w, h, box, 10 + k))
    fw, fh = SPIN_FRAME
    spin = [pattern(fw, fh, box, 20 + k) for k, box in enumerate(SPIN_BOXES)]
    write_png(art / "spin.png", fw * 3, fh, lambda x, y: spin[x // fw](x % fw, y))

    sprpack = Path(ctx.trevan).parent / "tools" / "sprpack" / "sprpack"
    args = [str(sprpack), "--strip", "spin=9x8", "--fps", "walk=12", "--padding", "2"]
    for name, (_, _, _, pivot) in SPRITES.items():
        if pivot:
            args += ["--pivot", f"{name}={pivot[0]},{pivot[1]}"]
    packed = subprocess.run(args + ["art", "sprites/packed"], cwd=ctx.dir, capture_output=True, text=True)
    assert packed.returncode == 0, packed.stderr
    atlas = read_png(ctx.dir / "sprites" / "packed.png")
    assert atlas.width & (atlas.width - 1) == 0 and atlas.height & (atlas.height - 1) == 0, \
        f"atlas {atlas.width}x{atlas.height}"

    # Each image gets a cell; the draw position is its pivot there.
    expected, sprites, frames = [], [], []
    x = 4
    for name, (w, h, _, pivot) in SPRITES.items():
        px, py = pivot or (0.5, 0.5)
        sprites.append(f'{{name = "{name}", x = {x + px * w}, y = {8 + py * h}}}')
        expected.append((name, x, 8, w, h, sources[name][2]))
        x += w + 6
    x = 4
    for k, (w, h, box) in enumerate(WALK):
        frames.append(f'{{name = "walk", frame = {k}, x = {x + w / 2}, y = {40 + h / 2}}}')
        expected.append((f"walk {k}", x, 40, w, h, pattern(w, h, box, 10 + k)))
        x += w + 6
    for k in range(3):
        frames.append(f'{{name = "spin", frame = {k}, x = {x + fw / 2}, y = {40 + fh / 2}}}')
        expected.append((f"spin {k}", x, 40, fw, fh, spin[k]))
        x += fw + 6
    (ctx.dir / "quillon_scripts" / "layout.lua").write_text(
        "return {width = 160, height = 64,\n sprites = {" + ", ".join(sprites) +
        "},\n frames = {" + ", ".join(frames) + "}}\n")

    r = ctx.run()
    assert r.status == 0, r.describe()
    printed = dict(line.split("\t", 1) for line in r.stdout.splitlines() if "\t" in line)
    assert printed.get("walk frame") == "0" and printed.get("spin frames") == "3", r.describe()
    shot = read_png(r.dir / "shot.png")
    wrong = []
    for label, left, top, w, h, pixel in expected:
        # One texel of black around each image: nothing bleeds out of place.
        for j in range(-1, h + 1):
            for i in range(-1, w + 1):
                inside = 0 <= i < w and 0 <= j < h
                want = pixel(i, j)[:3] if inside and pixel(i, j)[3] else (0, 0, 0)
                got = shot.rgb(left + i, top + j)
                if any(abs(a - b) > 8 for a, b in zip(want, got)):
                    wrong.append(f"{label} texel ({i}, {j}): expected {want}, got {got}")
    assert not wrong, "\n".join(wrong[:20]) + f"\n({len(wrong)} texels differ)\n" + r.describe()
