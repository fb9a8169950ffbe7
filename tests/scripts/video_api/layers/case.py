# Layer state set from scripts, in the window's pixels: blend modes "add",
# "multiply" and "normal" over a lower layer, transforms that move and scale
# rectangles and lines, nil or any non-table clearing a transform, a bad
# matrix leaving the old one in place, and segments white by default.
from video_api.pixels import BLACK, GREEN, RED, WHITE, YELLOW, mismatches, read_png, write_quadrants

WINDOW = True
SHOT = "shot.png"
ENV = {"TREVAN_SCREENSHOT": SHOT + ":2"}
GREY = (64, 64, 64)  # the background

PIXELS = [
    ("segment, default white", 50, 10, WHITE),
    ("segment, red", 50, 20, RED),
    ("red added to green", 26, 56, YELLOW),
    ("red multiplied into green", 76, 56, BLACK),
    ("red multiplied into white", 126, 56, RED),
    ("red over green after add then normal", 176, 56, RED),
    ("layer 1 moved by (100, 50)", 118, 158, RED),
    ("nothing left where layer 1 drew", 18, 108, GREY),
    ("segment on layer 1 moved too", 125, 140, WHITE),
    ("layer 2 transform cleared by nil", 18, 188, RED),
    ("layer 3 transform cleared by false", 208, 108, GREEN),
    ("layer 4 scaled by 2", 308, 208, WHITE),
    ("nothing left where layer 4 drew", 154, 104, GREY),
    ("layer 9 keeps its transform after a bad matrix", 118, 208, RED),
    ("nothing where layer 9 drew", 18, 208, GREY),
]

def test(ctx):
    write_quadrants(ctx.dir / "quad.png")
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.read(SHOT) is not None, "no screenshot\n" + r.describe()
    wrong = mismatches(read_png(ctx.dir / SHOT), PIXELS)
    assert not wrong, "\n".join(wrong) + "\n" + r.describe()
