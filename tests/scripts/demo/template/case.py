# A game maker's first minutes: scripts/new-game.sh copies the template game,
# which opens a window, draws its star sprite in the middle with a line of
# text, and ends on Escape (a real key press through xdotool).
import os
import shutil
import subprocess
import time

from runner import xdotool
from video_api.pixels import read_png

WINDOW = True


def _new_game(ctx):
    repo = ctx.case_dir.parents[3]
    shutil.rmtree(ctx.dir)
    made = subprocess.run(["bash", str(repo / "scripts" / "new-game.sh"), str(ctx.dir)],
                          capture_output=True, text=True, timeout=30)
    assert made.returncode == 0, made.stderr
    again = subprocess.run(["bash", str(repo / "scripts" / "new-game.sh"), str(ctx.dir)],
                           capture_output=True, text=True, timeout=30)
    assert again.returncode == 1 and "already exists" in again.stderr, again.stderr


def _yellow(r, g, b): return r > 200 and g > 180 and b < 150
def _white(r, g, b): return r > 200 and g > 200 and b > 200


def _drawn(ctx):
    r = ctx.run(args=["-autoquit", "20"], env={"TREVAN_SCREENSHOT": "shot.png:10"})
    assert r.status == 0, r.describe()
    assert "INFO: template: started" in r.log and "INFO: template: closed" in r.log, r.describe()
    shot = read_png(ctx.dir / "shot.png")
    middle = sum(_yellow(*shot.rgb(x, y)) for y in range(260, 340) for x in range(360, 440))
    text = sum(_white(*shot.rgb(x, y)) for y in range(10, 30) for x in range(10, 300))
    assert middle > 800 and text > 100, f"star {middle}, text {text}\n" + r.describe()




def _escape(ctx):
    env = dict(os.environ, DISPLAY=ctx.display.name, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    game = subprocess.Popen([ctx.trevan, "-autoquit", "3000"], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        xdotool(env, "search", "--sync", "--onlyvisible", "--name", "My trevan game", "windowfocus", "--sync")
        time.sleep(0.3)
        xdotool(env, "keydown", "Escape")
        time.sleep(0.15)
        xdotool(env, "keyup", "Escape")
        # Without the key the frame limit would take far longer than this.
        game.communicate(timeout=20)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
    log = (ctx.dir / "trevan.log").read_text()
    assert game.returncode == 0 and "INFO: template: closed" in log, log


def test(ctx):
    _new_game(ctx)
    _drawn(ctx)
    _escape(ctx)
