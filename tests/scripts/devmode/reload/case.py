# Development mode with real file changes while the game runs: an edited
# main script restarts the game with the new drawing, an edited image shows
# its new pixels through its texture and a sprite sheet without a restart,
# a script error (or a main script that does not load) keeps the window
# with an error screen and the process alive, and the fixed file brings the
# game back; Escape on the error
# screen ends the game with a failure status.
import time

from devmode.live import LiveGame
from video_api.pixels import write_png

WINDOW = True
BLUE, GREEN = (0, 0, 255), (0, 255, 0)
RED, YELLOW = (255, 0, 0), (255, 255, 0)
ERROR_BACKGROUND = (40, 20, 24)
BACKGROUND = (200, 200)  # a window pixel where nothing is drawn
SPRITE = (30, 30)  # inside the texture drawn straight
SHEET = (110, 10)  # inside the sprite sheet's image


def _text_pixels(image):
    """Light pixels in the error screen's message area."""
    return sum(1 for y in range(30, 120) for x in range(0, 320) if min(image.rgb(x, y)) > 200)


def _write_script(ctx, old, new):
    path = ctx.dir / "quillon_scripts" / "main.lua"
    path.write_text(path.read_text().replace(old, new))


def test(ctx):
    write_png(ctx.dir / "sprite.png", 32, 32, lambda x, y: RED + (255,))
    game = LiveGame(ctx)
    try:
        game.wait_for_pixel("the first frame", *BACKGROUND, BLUE)
        shot = game.screen()
        assert shot.rgb(*SPRITE) == RED and shot.rgb(*SHEET) == RED, game.describe()

        _write_script(ctx, "rgba(0, 0, 1, 1)", "rgba(0, 1, 0, 1)")
        game.wait_for_pixel("the edited clear colour", *BACKGROUND, GREEN)
        game.wait_for("the restart in the log", lambda: "restarted after quillon_scripts/main.lua changed"
                      in game.log())

        # Another size, same handle: no restart, the new pixels everywhere.
        write_png(ctx.dir / "sprite.png", 16, 16, lambda x, y: YELLOW + (255,))
        game.wait_for_pixel("the edited image through the texture", *SPRITE, YELLOW)
        game.wait_for_pixel("the edited image through the sheet", *SHEET, YELLOW)
        assert "Reloaded image sprite.png into 1 texture" in game.log(), game.describe()
        assert "Restarting" not in game.log(), game.describe()

        _write_script(ctx, "update = function() return true end",
                      'update = function() error("the level is broken") end')
        game.wait_for_pixel("the error screen", *BACKGROUND, ERROR_BACKGROUND)
        shot = game.screen()
        assert _text_pixels(shot) > 200, "no text on the error screen\n" + game.describe()
        assert game.proc.poll() is None, game.describe()
        assert "PANIC: unprotected error in call to Lua API (quillon_scripts/main.lua:9: the level is broken)" \
            in game.log(), game.describe()

        _write_script(ctx, 'update = function() error("the level is broken") end',
                      "update = function() return true end")
        game.wait_for_pixel("the game back after the fix", *BACKGROUND, GREEN)
        assert game.screen().rgb(*SPRITE) == YELLOW, game.describe()

        # A syntax error: the main script does not even load.
        _write_script(ctx, "update = function()", "update = function(")
        game.wait_for_pixel("the error screen for a syntax error", *BACKGROUND, ERROR_BACKGROUND)
        assert "WARNING: error in lua script:" in game.log(), game.describe()
        _write_script(ctx, "update = function(", "update = function()")
        game.wait_for_pixel("the game back after the syntax fix", *BACKGROUND, GREEN)

        # Each restart ran the exit sequence: the old game's objects were freed.
        game.err.flush()
        assert "Bytes still allocted" not in game.err_path.read_text(), game.describe()

        _write_script(ctx, "update = function() return true end", "update = function() return nil + 1 end")
        game.wait_for_pixel("the error screen again", *BACKGROUND, ERROR_BACKGROUND)
        time.sleep(0.3)
        game.key("dev reload", "Escape")
        game.proc.wait(timeout=30)
        assert game.proc.returncode == 1, game.describe()
    finally:
        game.close()
