# Guide step 1: the hero drawn in the middle of the window.
from guide.steps import count, hero, still

WINDOW = True


def test(ctx):
    r, shot = still(ctx, "01-window")
    assert count(shot, (430, 220, 530, 320), hero) > 2000, "the hero in the middle"
    assert count(shot, (0, 0, 300, 540), hero) == 0, "nothing else"
