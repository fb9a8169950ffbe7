# The demo game in examples/demo, played on a private display: once on its
# own ("-autoplay -autoquit", what scripts/demo.sh does without a screen),
# and once from the keyboard through xdotool: Z picks Play on the title,
# the arrow keys fly the ship, P pauses, Escape quits. Its images are rectangles of one atlas
# named by a sprite sheet, and the ship's engine flame is a frame animation.
import os
import re
import shutil
import subprocess
import time

from video_api.pixels import read_png

WINDOW = True


def _copy_demo(ctx):
    demo = ctx.case_dir.parents[3] / "examples" / "demo"
    shutil.copytree(demo, ctx.dir, dirs_exist_ok=True,
                    ignore=shutil.ignore_patterns("trevan.log", "memory.txt", "continue.sav", "*.kvs"))


def _yellow_pixels(image, top, bottom, left=0, right=None):
    n = 0
    for y in range(top, bottom):
        for x in range(left, image.width if right is None else right):
            r, g, b = image.rgb(x, y)
            n += r > 200 and g > 160 and b < 140
    return n


def _autoplay(ctx):
    r = ctx.run(args=["-autoplay", "-autoquit", "420"], env={"TREVAN_SCREENSHOT": "title.png:30"})
    assert r.status == 0, r.describe()
    assert "INFO: demo: 420 frames, best score" in r.log, r.describe()
    assert re.search(r"INFO: demo: paused with score \d+", r.log), r.describe()
    assert "Bytes still allocted" not in r.stderr, r.describe()
    # Every sprite comes out of the one atlas texture.
    loaded = re.findall(r"Loaded texture from file sprites/(\S+)", r.log)
    assert loaded == ["atlas.png"], r.describe()
    # The title's golden letters.
    title = read_png(ctx.dir / "title.png")
    assert _yellow_pixels(title, 85, 135) > 800, r.describe()
    # Below the title's ship (centred at 400, 260, three times its size) burns
    # the flame of its animation frames; the hull alone has no yellow.
    assert _yellow_pixels(title, 300, 360, 330, 470) > 100, r.describe()


def _xdotool(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True,
                   capture_output=True, timeout=30)


def _hold(display, key, seconds):
    _xdotool(display, "keydown", key)
    time.sleep(seconds)
    _xdotool(display, "keyup", key)


def _keyboard(ctx):
    display = ctx.display.name
    env = dict(os.environ, DISPLAY=display, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    # The frame limit only stops a run whose keys went astray.
    game = subprocess.Popen([ctx.trevan, "-autoquit", "3000"], cwd=ctx.dir, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        _xdotool(display, "search", "--sync", "--onlyvisible", "--name", "Star Harvest", "windowfocus", "--sync")
        time.sleep(0.5)
        _hold(display, "z", 0.15)
        time.sleep(1.2)  # the slide from the title to the game
        _hold(display, "Left", 0.8)
        _hold(display, "Up", 0.5)
        _hold(display, "p", 0.15)
        time.sleep(0.5)
        _hold(display, "Escape", 0.15)
        out, err = game.communicate(timeout=20)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
    log = (ctx.dir / "trevan.log").read_text()
    where = f"exit status {game.returncode}\n{err.decode()}\n{log}"
    assert game.returncode == 0, where
    assert re.search(r"INFO: demo: Escape pressed after \d+ frames", log), where
    paused = re.search(r"INFO: demo: paused with score \d+, ship at (-?\d+) (-?\d+)", log)
    assert paused, where
    # The ship starts at (200, 304): Left then Up moved it.
    x, y = int(paused.group(1)), int(paused.group(2))
    assert x < 170 and y < 280, where


def test(ctx):
    _copy_demo(ctx)
    _autoplay(ctx)
    _keyboard(ctx)
