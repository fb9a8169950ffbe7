# Guide step 3: the standing hero from the sprite sheet, then walking right
# (the walk animation) when the key is held.
from guide.steps import count, driven, hero, run_right, still

WINDOW = True


def test(ctx):
    r, shot = still(ctx, "03-animation")
    assert count(shot, (430, 200, 530, 330), hero) > 2000, "the standing hero"
    shot = driven(ctx, "03-animation", run_right)
    assert count(shot, (530, 200, 960, 340), hero) > 1500, "the hero walked right"
