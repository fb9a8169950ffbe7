# examples/collision: two dozen balls in the collision world; those in a
# touching pair light up, the others stay blue.
from examples.example_run import count, run_example

WINDOW = True

lit = lambda p: p[0] > 200 and p[1] > 170 and p[2] < 120
blue = lambda p: p[2] > 200 and p[0] < 120


def test(ctx):
    r, shot = run_example(ctx, "collision", shot=30)
    ball = 3.14159 * 16 * 16  # window pixels of one ball
    assert count(shot, (0, 0, 640, 360), lit) > ball, "a touching pair lit up"
    assert count(shot, (0, 0, 640, 360), blue) > 10 * ball, "the balls that touch nothing"
