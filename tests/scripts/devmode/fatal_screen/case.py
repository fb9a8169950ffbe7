# Development mode and a fatal engine error reached from a script: the ERROR
# line and where the script was go to the log as always, the window shows
# them, the process stays, and a fixed script brings the game back (the R
# key restarts in the same way).
from devmode.live import LiveGame

WINDOW = True
GREEN = (0, 255, 0)
ERROR_BACKGROUND = (40, 20, 24)

MAIN = """\
video.init(320, 240, "dev fatal")
video.clear_color(rgba(0, 1, 0, 1))
states.register("play", {
  update = function() %s return true end,
  render = function() return true end,
})
states.push("play")
function game_close() video.close() end
"""


def test(ctx):
    main = ctx.dir / "quillon_scripts" / "main.lua"
    main.parent.mkdir(exist_ok=True)
    main.write_text(MAIN % 'file.read("missing.txt")')
    game = LiveGame(ctx)
    try:
        game.wait_for_pixel("the error screen", 200, 200, ERROR_BACKGROUND)
        log = game.log().splitlines()
        at = log.index("ERROR: Unable to open file missing.txt")
        assert log[at + 1] == "  in quillon_scripts/main.lua:4 (function 'update')", game.describe()
        shot = game.screen()
        text = sum(1 for y in range(30, 60) for x in range(320) if min(shot.rgb(x, y)) > 200)
        assert text > 100, "no text on the error screen\n" + game.describe()

        game.key("dev fatal", "r")
        game.wait_for("the restart by R", lambda: "restarted after R pressed on the error screen" in game.log())
        game.wait_for_pixel("the error screen after R", 200, 200, ERROR_BACKGROUND)

        main.write_text(MAIN % "")
        game.wait_for_pixel("the game back", 200, 200, GREEN)
    finally:
        game.close()
