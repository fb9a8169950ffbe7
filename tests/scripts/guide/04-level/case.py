# Guide step 4: the hero falls onto the level's ground and, running right,
# takes the camera along.
from guide.steps import count, driven, hero, run_right, still

WINDOW = True
brick = lambda p: p[0] > 140 and p[1] < 100 and p[2] < 100


def test(ctx):
    r, shot = still(ctx, "04-level", shot=60)
    assert count(shot, (130, 360, 220, 444), hero) > 2000, "the hero on the ground"
    assert count(shot, (0, 0, 48, 540), brick) > 10000, "the wall at the left end"
    shot = driven(ctx, "04-level", lambda env, window: run_right(env, window, 3))
    assert count(shot, (0, 0, 48, 540), brick) == 0, "the camera followed the hero"
