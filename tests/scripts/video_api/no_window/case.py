# Every script call that loads a texture, made with no window: before
# video.init and again after video.close it raises "video not initialized"
# (the engine's own load would end the game), while a window is open it
# works, and the game ends normally.
from tilemap.btm import write_btm
from video_api.game_files import copy_gui_assets, write_particles
from video_api.pixels import write_font, write_quadrants

WINDOW = True
NO_VIDEO = "video not initialized"

SHEET = ("( sprsheet _\n    ( img crate ( tex quad.png ) ( src 0,0,32,32 ) )\n"
         "    ( anim spin ( tex quad.png ) ( src 0,0,8,8 ) ( frames 3 ) ( offset 8,8 ) )\n{})\n")
SETUP_SHEET = 'sprsheet.init("sheet.mml")'

# (name, set-up run once before the first call, the call)
CASES = [
    ("tex.load", "", 'tex.load("quad.png")'),
    ("font.load", "", 'font.load("f.bft")'),
    ("sprsheet.init with preload", "", 'sprsheet.init("preload.mml")'),
    ("sprsheet.get", SETUP_SHEET, 'sprsheet.get("crate")'),
    ("sprsheet.get_anim", SETUP_SHEET, 'sprsheet.get_anim("spin", 1)'),
    ("sprsheet.draw", SETUP_SHEET, 'sprsheet.draw("crate", 0, vec2(0, 0))'),
    ("sprsheet.draw_centered", SETUP_SHEET, 'sprsheet.draw_centered("crate", 0, vec2(0, 0))'),
    ("sprsheet.draw_anim", SETUP_SHEET, 'sprsheet.draw_anim("spin", 1, 0, vec2(0, 0))'),
    ("anim.draw", SETUP_SHEET + '\nanim.init("anims.mml")\nlocal a = anim.new("spinner")',
     'anim.draw(a, "spin", 0, vec2(0, 0))'),
    ("tilemap.load", "", 'tilemap.load("level.btm")'),
    ("gui.default_style", "", 'gui.default_style("")'),
    ("particles.init", "", 'particles.init("", 3)'),
]

MAIN = """\
{setup}
local function try(phase)
  local ok, err = pcall(function() {call} end)
  print(phase .. "\\t" .. (ok and "ok" or (tostring(err):gsub("^quillon_scripts/main%.lua:%d+: ", ""))))
end
try("before")
video.init(64, 64, "no window")
try("open")
video.close()
try("after")
"""

def write_game(folder):
    write_quadrants(folder / "quad.png")
    write_font(folder / "f.bft", 8, "quad.png", [(ord("a"), 0, 0, 8, 8, 0, 0, 8)])
    (folder / "sheet.mml").write_text(SHEET.format(""))
    (folder / "preload.mml").write_text(SHEET.format('    ( preload "crate" )\n'))
    (folder / "anims.mml").write_text(
        "( anims _\n    ( a spinner ( fps 10 ) ( seq turn ( frames \"0 1 2\" ) ) )\n)\n")
    write_btm(folder / "level.btm", 16, 2, 2, ["quad.png"], [("ground", [1, 2, 3, 4])])
    copy_gui_assets(folder)
    write_particles(folder, "quad.png")
    (folder / "quillon_scripts").mkdir()


def test(ctx):
    write_game(ctx.dir)
    main = ctx.dir / "quillon_scripts" / "main.lua"
    expected = {"before": NO_VIDEO, "open": "ok", "after": NO_VIDEO}
    failures = []
    for name, setup, call in CASES:
        main.write_text(MAIN.format(setup=setup, call=call))
        r = ctx.run()
        found = dict(line.split("\t", 1) for line in r.stdout.splitlines() if "\t" in line)
        if r.status != 0 or found != expected:
            failures.append(f"{name}: got {found}\n" + r.describe())
    assert not failures, "\n".join(failures)
