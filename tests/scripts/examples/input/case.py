# examples/input played with real input: a click leaves a dot where it
# was, D held moves the square right, typed text is written at the bottom.
import time

from examples.example_run import count, play_example, xdotool

WINDOW = True


def drive(env, window):
    time.sleep(0.3)
    xdotool(env, "mousemove", "--sync", "--window", window, "100", "80")
    xdotool(env, "click", "1")
    xdotool(env, "keydown", "d", "sleep", "0.5", "keyup", "d")
    xdotool(env, "type", "--delay", "30", "hello")


def test(ctx):
    shot = play_example(ctx, "input", "Input", drive)
    gold = lambda p: p[0] > 200 and 150 < p[1] < 230 and p[2] < 100
    green = lambda p: p[1] > 150 and p[0] < 120 and p[2] < 140
    assert count(shot, (94, 74, 106, 86), gold) > 40, "the dot of the click"
    # The square started at the middle (304-336) and moved about 100 pixels.
    assert count(shot, (304, 164, 336, 196), green) < 200, "the square left the middle"
    assert count(shot, (340, 164, 480, 196), green) > 600, "the square moved right"
    assert count(shot, (70, 330, 140, 352), lambda p: p[0] > 150) > 30, "the typed text"
