# Frames drawn through the state loop, read back from the window: the clear
# colour, a virtual screen stretched twice over the window, layers in order
# with a line between two of them, and a transition frame holding both
# states' drawing.
from video_api.pixels import GREEN, RED, WHITE, mismatches, read_png, write_png

WINDOW = True
ENV = {"TREVAN_SCREENSHOT": "alone.png:1,both.png:4"}
CLEAR = (0, 0, 64)
MAGENTA = (255, 0, 255)

# Window pixels: every virtual unit is two of them.
ALONE = [
    ("clear colour", 4, 4, CLEAR),
    ("red rect, inside its top-left corner", 41, 41, RED),
    ("left of the red rect", 38, 60, CLEAR),
    ("above the red rect", 60, 38, CLEAR),
    ("red rect, inside its bottom-right corner", 198, 198, RED),
    ("right of the red rect", 202, 150, CLEAR),
    ("below the red rect", 150, 202, CLEAR),
    ("line on layer 1 over the rect on layer 0", 120, 120, GREEN),
    ("line between the rects", 300, 120, GREEN),
    ("rect on layer 2 over the line", 480, 120, WHITE),
    ("no magenta yet", 350, 350, CLEAR),
]
BOTH = ALONE[:-1] + [("B's square during the transition", 350, 350, MAGENTA)]


def test(ctx):
    write_png(ctx.dir / "white.png", 4, 4, lambda x, y: (255, 255, 255, 255))
    r = ctx.run()
    assert r.status == 0, r.describe()
    wrong = []
    for shot, expected in (("alone.png", ALONE), ("both.png", BOTH)):
        assert r.read(shot) is not None, f"no {shot}\n" + r.describe()
        image = read_png(ctx.dir / shot)
        assert (image.width, image.height) == (640, 480)
        wrong += [f"{shot}: {line}" for line in mismatches(image, expected)]
    assert not wrong, "\n".join(wrong) + "\n" + r.describe()
