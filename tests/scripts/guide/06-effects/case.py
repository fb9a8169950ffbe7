# Guide step 6: the coins picked up with their effect: the score
# line is no longer the one of a fresh round.
from guide.steps import SCORE, driven, run_right, still, text_pixels

WINDOW = True


def test(ctx):
    r, fresh = still(ctx, "06-effects")
    shot = driven(ctx, "06-effects", run_right)
    assert text_pixels(shot, SCORE) != text_pixels(fresh, SCORE), "the score changed"
