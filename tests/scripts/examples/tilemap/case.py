# examples/tilemap: the hero falls onto the ground of the Tiled level and
# stands there; running right with the real keyboard, the camera follows it
# away from the wall at the map's left end.
import time

from examples.example_run import count, play_example, run_example, xdotool

WINDOW = True

green = lambda p: p[0] == p[2] and p[1] > p[0] + 60  # the hero (red = blue), not the grass
brick = lambda p: p[0] > 140 and p[1] < 100 and p[2] < 100


def run_right(env, window):
    time.sleep(0.3)
    xdotool(env, "keydown", "Right", "sleep", "3", "keyup", "Right")


def test(ctx):
    r, shot = run_example(ctx, "tilemap", shot=60)
    # Window pixels are three times the view; the ground's top is at 444.
    assert count(shot, (130, 360, 220, 444), green) > 2000, "the hero standing on the ground"
    assert count(shot, (130, 444, 220, 540), green) < 50, "nothing of it inside the ground"
    assert count(shot, (0, 0, 48, 540), brick) > 10000, "the wall at the left end"
    shot = play_example(ctx, "tilemap", "Tilemap", run_right)
    assert count(shot, (0, 0, 48, 540), brick) == 0, "the camera left the wall behind"
    assert count(shot, (380, 340, 580, 450), green) > 2000, "the hero in the middle of the view"
