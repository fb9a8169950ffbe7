# examples/menu: the real pointer turns the sound off, drags the volume to
# a quarter and presses Quit; the next run shows the settings it saved.
import time

from examples.example_run import count, play_example, run_example, xdotool

WINDOW = True

teal = lambda p: p[1] > 110 and p[1] > p[0] + 60  # a switch that is on
knob = lambda p: p[0] > 200 and p[1] > 200 and p[2] > 200


def click(env, window, x, y):
    xdotool(env, "mousemove", "--sync", "--window", window, str(x), str(y))
    time.sleep(0.3)
    xdotool(env, "mousedown", "1")
    time.sleep(0.2)
    xdotool(env, "mouseup", "1")
    time.sleep(0.3)


def drive(env, window):
    time.sleep(0.5)
    click(env, window, 100, 102)   # Sound: off
    click(env, window, 88, 158)    # the slider, a quarter along
    click(env, window, 100, 212)   # Quit


def test(ctx):
    r, first = run_example(ctx, "menu", shot=10)
    assert count(first, (40, 90, 168, 114), teal) > 1000, "the sound switch starts on"
    assert play_example(ctx, "menu", "Menu", drive) is None, "Quit ended the game"
    again, shot = run_example(ctx, "menu", shot=10, fresh=False)
    assert count(shot, (40, 90, 168, 114), teal) < 50, "the sound switch stays off"
    assert count(shot, (60, 150, 120, 166), knob) > 50, "the knob is where it was left"
    assert count(shot, (160, 150, 236, 166), knob) < 10, again.describe()
