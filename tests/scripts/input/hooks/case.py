# The input hooks of a state, driven by real X input: typed text and keys by
# name build a name field (backspace included), a click and the wheel reach
# the mouse hooks in order, all before the frame's update.
import os
import subprocess
import time

from runner import PrivateDisplay, xdotool

WINDOW = True




def test(ctx):
    ctx.display = ctx.display or PrivateDisplay()
    env = dict(os.environ, DISPLAY=ctx.display.name, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    game = subprocess.Popen([ctx.trevan, "-autoquit", "3000"], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "input hooks").split()[0]
        xdotool(env, "windowfocus", "--sync", window)
        time.sleep(0.3)
        xdotool(env, "mousemove", "--sync", "--window", window, "64", "32")
        time.sleep(0.3)
        xdotool(env, "click", "1", "click", "4", "sleep", "0.2")
        xdotool(env, "type", "--delay", "20", "Ann")
        xdotool(env, "key", "BackSpace", "sleep", "0.1")
        xdotool(env, "type", "--delay", "20", "y")
        time.sleep(0.3)
        xdotool(env, "key", "Return")
        out, err = game.communicate(timeout=20)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
    assert game.returncode == 0, out + err
    lines = out.splitlines()
    assert lines[0] == "ready", out
    assert "name Any" in lines and "field Any" in lines, out
    mouse = [line for line in lines if line.startswith(("mouse", "wheel"))]
    assert mouse == ["mousepressed 64 32 0", "mousereleased 64 32 0", "wheel 1"], out
    typing = [line for line in lines if line.startswith(("text", "pressed"))]
    assert typing == ["pressed left shift", "pressed a", "text A", "pressed n", "text n", "pressed n", "text n",
                      "pressed backspace", "pressed y", "text y", "pressed return"], out
