"""What the guide's step tests share: running a step of examples/guide as
it is, still or with real keys and clicks, and the pixels they look at."""
import time

from examples.example_run import count, play_example, run_example, xdotool

# The hero (red = blue, green well above both), not the grass.
hero = lambda p: p[0] == p[2] and p[1] > p[0] + 60
# The score's line, top left ("Coins: N"), in window pixels.
SCORE = (12, 6, 300, 60)


def still(ctx, step, shot=30):
    return run_example(ctx, "guide/" + step, shot=shot, frames=shot + 2)


def driven(ctx, step, drive):
    return play_example(ctx, "guide/" + step, "Moss", drive)


def press(env, window, x, y):
    xdotool(env, "mousemove", "--sync", "--window", window, str(x), str(y))
    time.sleep(0.3)
    xdotool(env, "mousedown", "1")
    time.sleep(0.2)
    xdotool(env, "mouseup", "1")
    time.sleep(0.5)


def run_right(env, window, seconds=1.5):
    time.sleep(0.5)
    xdotool(env, "keydown", "Right", "sleep", str(seconds), "keyup", "Right")


BEST = (380, 125, 580, 165)  # "Best: N" under the title
teal = lambda p: p[1] > 110 and p[1] > p[0] + 60  # a switch that is on


def play_a_round(env, window):
    time.sleep(0.5)
    press(env, window, 480, 228)  # Play
    run_right(env, window)
    xdotool(env, "key", "Escape")  # back to the title
    time.sleep(1)


def check_menu_and_saves(ctx, step):
    """The title with its sound switch on; a round played through the menu
    brings a new best score, which the next run still shows."""
    r, first = still(ctx, step)
    assert count(first, (290, 280, 670, 345), teal) > 10000, "the sound switch is on"
    after = driven(ctx, step, play_a_round)
    assert after is not None and text_pixels(after, BEST) != text_pixels(first, BEST), "a new best score"
    again, shot = run_example(ctx, "guide/" + step, shot=30, frames=32, fresh=False)
    assert text_pixels(shot, BEST) == text_pixels(after, BEST), "the best score was kept"
    return first


def text_pixels(image, box):
    l, t, r, b = box
    return [image.rgb(x, y) for y in range(t, b) for x in range(l, r)]


__all__ = ["count", "hero", "SCORE", "still", "driven", "press", "run_right", "text_pixels",
           "check_menu_and_saves"]
