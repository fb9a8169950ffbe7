# Particles drawn from a script, read back from the window: a system shows
# where it was spawned, fades as its colour runs to transparent, is gone after
# its lifetime, and the particle layer's "add" blending adds it to a green
# rectangle below.
from video_api.pixels import read_png, write_png

WINDOW = True
ENV = {"TREVAN_SCREENSHOT": "born.png:2,faded.png:3,gone.png:4"}

BLACK, RED, YELLOW, GREEN = (0, 0, 0), (255, 0, 0), (255, 255, 0), (0, 255, 0)


def near(got, want, tolerance=6):
    return all(abs(g - w) <= tolerance for g, w in zip(got, want))


def check(r):
    assert "done" in r.stdout
    assert "Bytes still allocted" not in r.stderr
    shots = {name: read_png(r.dir / f"{name}.png") for name in ("born", "faded", "gone")}
    cases = [
        ("born", 40, 60, RED), ("born", 37, 57, RED), ("born", 46, 60, BLACK), ("born", 40, 30, BLACK),
        ("born", 120, 60, YELLOW), ("born", 126, 66, GREEN),
        # a quarter of its alpha left, three quarters through its life
        ("faded", 40, 60, (64, 0, 0)), ("faded", 120, 60, (64, 255, 0)),
        ("gone", 40, 60, BLACK), ("gone", 120, 60, GREEN),
    ]
    wrong = [f"{shot} ({x}, {y}): {shots[shot].rgb(x, y)} instead of {want}"
             for shot, x, y, want in cases if not near(shots[shot].rgb(x, y), want)]
    assert not wrong, "\n".join(wrong)


def test(ctx):
    write_png(ctx.dir / "dot.png", 8, 8, lambda x, y: (255, 255, 255, 255))
    r = ctx.run()
    assert r.status == 0, r.describe()
    try:
        check(r)
    except AssertionError as failure:
        raise AssertionError(f"{failure}\n{r.describe()}") from None
