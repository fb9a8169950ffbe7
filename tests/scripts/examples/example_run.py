"""Runs one of the small examples (examples/<name>/) as it is: the folder is
copied, the game runs under the private display until TREVAN_QUIT_AFTER
ends it, and the frame TREVAN_SCREENSHOT saved is read back."""
import os
import shutil
import subprocess
from pathlib import Path

from runner import PrivateDisplay, xdotool
from video_api.pixels import read_png

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"


def copy_example(ctx, name):
    shutil.rmtree(ctx.dir)
    shutil.copytree(EXAMPLES / name, ctx.dir, ignore=shutil.ignore_patterns("trevan.log", "memory.txt", "*.kvs"))


def check_clean(r):
    assert r.status == 0, r.describe()
    assert "ERROR" not in (r.log or "") and "still allocted" not in r.stderr, r.describe()


def run_example(ctx, name, shot=30, frames=None, args=(), env=None, fresh=True):
    """The Result and the picture of frame `shot`; fresh=False runs the copy
    an earlier run left (with the files it wrote)."""
    if fresh:
        copy_example(ctx, name)
    full_env = {"TREVAN_SCREENSHOT": f"shot.png:{shot}", "TREVAN_QUIT_AFTER": str(frames or shot + 2)}
    full_env.update(env or {})
    r = ctx.run(args=list(args), env=full_env)
    check_clean(r)
    return r, read_png(r.dir / "shot.png")


def count(image, box, want):
    """Pixels inside box (left, top, right, bottom) for which want(rgb) holds."""
    l, t, r, b = box
    return sum(1 for y in range(t, b) for x in range(l, r) if want(image.rgb(x, y)))


def play_example(ctx, name, title, drive, shot=600):
    """Runs the example while drive(env, window) sends it real input, then
    the picture of frame `shot` (late enough to follow the input), or None
    when the input ended the game before it."""
    copy_example(ctx, name)
    ctx.display = ctx.display or PrivateDisplay()
    env = dict(os.environ, DISPLAY=ctx.display.name, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy",
               TREVAN_SCREENSHOT=f"shot.png:{shot}", TREVAN_QUIT_AFTER=str(shot + 2))
    game = subprocess.Popen([ctx.trevan], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", title).split()[0]
        xdotool(env, "windowfocus", "--sync", window)
        drive(env, window)
        out, err = game.communicate(timeout=60)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
    log = (ctx.dir / "trevan.log").read_text()
    assert game.returncode == 0 and "ERROR" not in log and "still allocted" not in err, out + err + log
    shot_file = ctx.dir / "shot.png"
    return read_png(shot_file) if shot_file.exists() else None
