# examples/particles: the first "pop" multi-effect's sparks around its
# place, added to the dark sky, and the fountain rising from the bottom.
from examples.example_run import count, run_example

WINDOW = True

warm = lambda p: p[0] > 120 and p[0] > p[2] + 40
cool = lambda p: p[2] > 150 and p[2] > p[0] + 30


def test(ctx):
    r, shot = run_example(ctx, "particles", shot=10)
    assert count(shot, (60, 20, 260, 220), warm) > 30, "the burst's sparks"
    assert count(shot, (260, 20, 640, 220), warm) == 0, "no sparks far from it"
    assert count(shot, (260, 200, 380, 360), cool) > 100, "the fountain"
    assert "Loaded texture from file spark.png" in r.log, r.describe()
