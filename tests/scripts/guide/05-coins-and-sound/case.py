# Guide step 5: running right the hero picks up the first coins: the score
# line is no longer the one of a fresh round.
from guide.steps import SCORE, driven, run_right, still, text_pixels

WINDOW = True


def test(ctx):
    r, fresh = still(ctx, "05-coins-and-sound")
    shot = driven(ctx, "05-coins-and-sound", run_right)
    assert text_pixels(shot, SCORE) != text_pixels(fresh, SCORE), "the score changed"
