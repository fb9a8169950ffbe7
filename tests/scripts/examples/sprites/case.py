# examples/sprites: the standing hero on the ground by its pivot, the coin,
# and the walking hero, mirrored when it walks back.
from examples.example_run import count, run_example

WINDOW = True

green = lambda p: p[1] > 150 and p[0] < 130 and p[2] < 130
gold = lambda p: p[0] > 200 and p[1] > 150 and p[2] < 170


def test(ctx):
    r, shot = run_example(ctx, "sprites", shot=30)
    # Window pixels are three times the 320 x 180 view.
    assert count(shot, (45, 290, 135, 366), green) > 1500, "the standing hero above the ground line"
    assert count(shot, (45, 366, 135, 420), green) == 0, "nothing of it below the ground"
    assert count(shot, (840, 300, 900, 360), gold) > 400, "the coin"
    assert count(shot, (150, 260, 800, 362), green) > 1500, "the walking hero"
