# The demo's gui driven by the real pointer (xdotool on the private display):
# the title's Options button, the options' sound switch and volume slider,
# Back, and the title's Quit, which ends the game. The settings land in
# keyval: the options log them when they close.
import os
import re
import subprocess
import time

from demo.demo_run import copy_demo
from runner import PrivateDisplay, xdotool

WINDOW = True




def test(ctx):
    copy_demo(ctx)
    ctx.display = ctx.display or PrivateDisplay()
    env = dict(os.environ, DISPLAY=ctx.display.name, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    game = subprocess.Popen([ctx.trevan, "-autoquit", "3000"], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "Star Harvest")
        window = window.split()[0]

        def click(x, y, wait=1.0):
            xdotool(env, "mousemove", "--sync", "--window", window, str(x), str(y))
            time.sleep(0.3)
            xdotool(env, "mousedown", "1")
            time.sleep(0.2)
            xdotool(env, "mouseup", "1")
            time.sleep(wait)

        time.sleep(0.5)
        click(400, 428)   # Options (the title's second button)
        click(400, 242)   # the sound switch: off
        click(351, 308)   # the volume slider, a quarter of the way
        click(400, 412)   # Back
        click(400, 464)   # Quit (the title's third button)
        try:
            game.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not quit:\n" + (ctx.dir / "trevan.log").read_text()) from None
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
    log = (ctx.dir / "trevan.log").read_text()
    assert game.returncode == 0, log
    assert "demo: options: sound off, volume 80%" in log, log
    volume = re.findall(r"demo: options: sound off, volume (\d+)%", log)
    assert volume and 15 <= int(volume[-1]) <= 35, log
    assert re.search(r"demo: quit from the title after \d+ frames", log), log
    assert (ctx.dir / "starharvest.kvs").exists()
