# Guide step 2: the right arrow moves the hero right.
from guide.steps import count, driven, hero, run_right

WINDOW = True


def test(ctx):
    shot = driven(ctx, "02-input", run_right)
    assert count(shot, (430, 220, 530, 320), hero) < 500, "the hero left the middle"
    assert count(shot, (530, 200, 960, 340), hero) > 2000, "the hero went right"
