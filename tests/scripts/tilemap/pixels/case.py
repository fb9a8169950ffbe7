# A tilemap drawn through a camera that is moved, zoomed and turned, read
# back from the window's pixels: each map cell shows its tile where the
# camera puts it, an empty cell shows the background.
from tilemap.btm import write_btm
from video_api.pixels import BLACK, BLUE, GREEN, RED, WHITE, mismatches, read_png, write_png

WINDOW = True
SHOT = "shot.png"
ENV = {"TREVAN_SCREENSHOT": SHOT + ":2"}

# Tileset: 2 x 2 tiles of 16 pixels: red, green / blue, white (tiles 0-3).
TILE_COLOURS = [RED, GREEN, BLUE, WHITE]
# 4 x 3 cells; value t draws tile t, 0 is empty.
MAP = [1, 2, 3, 0,
       2, 3, 1, 2,
       3, 1, 2, 3]

MAIN = """\
video.init_exr(320, 240, 320, 240, "tilemap pixels", false)
local tm = tilemap.load("level.btm")
-- The centre of cell (2, 1) in the middle, two screen pixels per map
-- pixel, a quarter turn: map right is screen down, map down is screen left.
tilemap.set_camera(tm, vec2(40, 24), 2, math.pi / 2)
local frames = 0
states.register("shot", {
  update = function() frames = frames + 1 return frames < 3 end,
  render = function() tilemap.render(tm, rect(0, 0, 320, 240)) return true end,
})
states.push("shot")
function game_close()
  tilemap.free(tm)
  video.close()
end
"""


def cell_colour(x, y):
    v = MAP[y * 4 + x]
    return TILE_COLOURS[v] if v else BLACK


def test(ctx):
    write_png(ctx.dir / "tiles.png", 32, 32, lambda x, y: TILE_COLOURS[(y // 16) * 2 + x // 16] + (255,))
    write_btm(ctx.dir / "level.btm", 16, 4, 3, ["tiles.png"], [("ground", MAP)])
    (ctx.dir / "quillon_scripts").mkdir()
    (ctx.dir / "quillon_scripts" / "main.lua").write_text(MAIN)
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.read(SHOT) is not None, "no screenshot\n" + r.describe()
    assert "Bytes still allocted" not in r.stderr, r.describe()
    # Screen point of map cell (x, y)'s centre: d = cell centre - (40, 24),
    # screen = 2 * (-d.y, d.x) + (160, 120).
    points = []
    for y in range(3):
        for x in range(4):
            dx, dy = x * 16 + 8 - 40, y * 16 + 8 - 24
            sx, sy = 160 - 2 * dy, 120 + 2 * dx
            if 0 <= sx < 320 and 0 <= sy < 240:
                points.append((f"cell ({x}, {y})", sx, sy, cell_colour(x, y)))
                # 12 screen pixels off the centre is still inside the 32-pixel cell.
                points.append((f"cell ({x}, {y}) near its edge", sx + 12, sy - 12, cell_colour(x, y)))
    points.append(("beyond the map's top edge", 160 + 2 * 24 + 8, 120, BLACK))
    wrong = mismatches(read_png(ctx.dir / SHOT), points)
    assert not wrong, "\n".join(wrong)
