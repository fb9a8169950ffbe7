# The install: cmake --install into a fresh prefix, a new game made by the
# installed new-game.sh, run by the installed trevan with the GUI's default
# style from the skin the script copied in, and the template's own game.
import subprocess
from pathlib import Path

from video_api.pixels import read_png

WINDOW = True
TINY_GAME = """
video.init(160, 64, "installed")
video.clear_color(rgba(0, 0, 0, 1))
local style = gui.default_style("")
gui.init(style)
local frames = 0
states.register("gui", {
  update = function()
    frames = frames + 1
    return frames < 4
  end,
  render = function()
    gui.button(vec2(16, 16), "Play")
    return true
  end,
})
states.push("gui")
"""


def test(ctx):
    build = Path(ctx.trevan).parent
    prefix = ctx.dir.parent / "prefix"
    done = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    share = prefix / "share"
    for path in ["bin/trevan", "bin/sprpack", "bin/fontbake", "bin/tmx2btm", "share/trevan/new-game.sh",
                 "share/trevan/assets/gui.png", "share/trevan/assets/nova.bft", "share/trevan/assets/nova.png",
                 "share/doc/trevan/README.md", "share/doc/trevan/formats.md",
                 "share/doc/trevan/sprpack/README.md"]:
        assert (prefix / path).is_file(), f"{path} is not installed"

    game = ctx.dir.parent / "mygame"
    made = subprocess.run(["bash", str(share / "trevan" / "new-game.sh"), str(game)],
                          capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    for name in ("gui.png", "nova.bft", "nova.png"):
        assert (game / name).read_bytes() == (share / "trevan" / "assets" / name).read_bytes(), name

    ctx.trevan = str(prefix / "bin" / "trevan")
    ctx.dir = game
    template = ctx.run(["-autoquit", "5"])
    assert template.status == 0, template.describe()

    (game / "quillon_scripts" / "main.lua").write_text(TINY_GAME)
    r = ctx.run(env={"TREVAN_SCREENSHOT": "shot.png:2"})
    assert r.status == 0, r.describe()
    shot = read_png(game / "shot.png")
    # The skin's button image stands where the button is drawn.
    lit = [shot.rgb(x, 28) for x in range(16, 144) if shot.rgb(x, 28) != (0, 0, 0)]
    assert len(lit) > 64, f"the button is not drawn: {len(lit)} lit pixels\n" + r.describe()
