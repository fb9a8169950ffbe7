# Every argument form of video.draw_rect and video.draw_rect_centered, each
# drawn in a cell of its own in one frame and checked in the window's pixels:
# the quadrants show which part of the texture was taken and which way it
# turned, the box shows the size, the bottom-right quadrant the tint.
from video_api.pixels import (BLACK, BLUE, GREEN, RED, WHITE, YELLOW, mismatches, read_png,
                              write_quadrants)

WINDOW = True
SHOT = "shot.png"
GREY = (128, 128, 128)  # the background
ENV = {"TREVAN_SCREENSHOT": SHOT + ":2"}

# The texture: red, green / blue, white quadrants, 32x32. S is its right
# half (green over white), R a quarter turn clockwise, T a yellow tint.
Q = (RED, GREEN, BLUE, WHITE)       # top-left, top-right, bottom-left, bottom-right
Q_R = (BLUE, RED, WHITE, GREEN)
Q_T = (RED, GREEN, BLACK, YELLOW)
Q_RT = (BLACK, RED, YELLOW, GREEN)
S = (GREEN, GREEN, WHITE, WHITE)
S_R = (WHITE, GREEN, WHITE, GREEN)
S_T = (GREEN, GREEN, YELLOW, YELLOW)
S_RT = (YELLOW, GREEN, YELLOW, GREEN)

# In each cell: P a point, D a 64x64 rect at P, C the point 32 units further.
# Box: ("at", w, h) has its top-left corner at P, ("around", w, h) is
# centred on C.
FORMS = [
    # arguments after (tex, layer)   C call                                              box                  quadrants
    ("P",           "video_draw_rect(tex, layer, null, dest, white)",                      ("at", 32, 32),      Q),
    ("D",           "video_draw_rect(tex, layer, null, dest, white)",                      ("at", 64, 64),      Q),
    ("P, R",        "video_draw_rect_rotated(tex, layer, null, dest, rotation, white)",    ("at", 32, 32),      Q_R),
    ("S, D",        "video_draw_rect(tex, layer, source, dest, white)",                    ("at", 64, 64),      S),
    ("S, P",        "video_draw_rect(tex, layer, source, dest, white)",                    ("at", 16, 32),      S),
    ("P, T",        "video_draw_rect(tex, layer, null, dest, color)",                      ("at", 32, 32),      Q_T),
    ("D, R, T",     "video_draw_rect_rotated(tex, layer, null, dest, rotation, color)",    ("at", 64, 64),      Q_RT),
    ("S, D, R",     "video_draw_rect_rotated(tex, layer, source, dest, rotation, white)",  ("at", 64, 64),      S_R),
    ("S, D, T",     "video_draw_rect(tex, layer, source, dest, color)",                    ("at", 64, 64),      S_T),
    ("S, D, R, T",  "video_draw_rect_rotated(tex, layer, source, dest, rotation, color)",  ("at", 64, 64),      S_RT),
    ("C",              "gfx_draw_textured_rect(null, center, 0, 1, white)",                ("around", 32, 32),  Q),
    ("C, R",           "gfx_draw_textured_rect(null, center, rotation, 1, white)",         ("around", 32, 32),  Q_R),
    ("C, T",           "gfx_draw_textured_rect(null, center, 0, 1, color)",                ("around", 32, 32),  Q_T),
    ("S, C",           "gfx_draw_textured_rect(source, center, 0, 1, white)",              ("around", 16, 32),  S),
    ("S, C, R",        "gfx_draw_textured_rect(source, center, rotation, 1, white)",       ("around", 32, 16),  S_R),
    ("S, C, T",        "gfx_draw_textured_rect(source, center, 0, 1, color)",              ("around", 16, 32),  S_T),
    ("C, R, 2",        "gfx_draw_textured_rect(null, center, rotation, scale, white)",     ("around", 64, 64),  Q_R),
    ("C, R, T",        "gfx_draw_textured_rect(null, center, rotation, 1, color)",         ("around", 32, 32),  Q_RT),
    ("S, C, R, 2",     "gfx_draw_textured_rect(source, center, rotation, scale, white)",   ("around", 64, 32),  S_R),
    ("C, R, 2, T",     "gfx_draw_textured_rect(null, center, rotation, scale, color)",     ("around", 64, 64),  Q_RT),
    ("S, C, R, T",     "gfx_draw_textured_rect(source, center, rotation, 1, color)",        ("around", 32, 16),  S_RT),
    ("S, C, R, 2, T",  "gfx_draw_textured_rect(source, center, rotation, scale, color)",   ("around", 64, 32),  S_RT),
]


def cell(i):
    return 16 + (i % 6) * 100, 16 + (i // 6) * 100


MAIN = """\
video.init_exr(640, 480, 640, 480, "draw forms", false)
video.clear_color(rgba(0.5, 0.5, 0.5, 1))
local t = tex.load("quad.png")
local S, R, T = rect(16, 0, 32, 32), math.pi / 2, rgba(1, 1, 0, 1)
local frames = 0
local function draw_all()
{calls}
end
states.register("shot", {{
  update = function() frames = frames + 1 return frames < 3 end,
  render = function() draw_all() return true end,
}})
states.push("shot")
function game_close()
  tex.free(t)
  video.close()
end
"""


def lua_calls():
    lines = []
    for i, (args, _, box, _) in enumerate(FORMS):
        x, y = cell(i)
        fn = "draw_rect" if box[0] == "at" else "draw_rect_centered"
        lines.append(f"  do local P, D, C = vec2({x + 16}, {y + 16}), rect({x + 16}, {y + 16}, "
                     f"{x + 80}, {y + 80}), vec2({x + 48}, {y + 48}) "
                     f"video.{fn}(t, 0, {args}) end")
    return "\n".join(lines)


def expected_pixels():
    points = []
    for i, (args, call, (kind, w, h), quads) in enumerate(FORMS):
        x, y = cell(i)
        left, top = (x + 16, y + 16) if kind == "at" else (x + 48 - w // 2, y + 48 - h // 2)
        label = f"({args}) -> {call}"
        tl, tr, bl, br = quads
        qx, qy = w // 4, h // 4
        points += [
            (label + " top-left", left + qx, top + qy, tl),
            (label + " top-right", left + w - qx, top + qy, tr),
            (label + " bottom-left", left + qx, top + h - qy, bl),
            (label + " bottom-right", left + w - qx, top + h - qy, br),
            # Just inside and just outside each edge: the drawn size.
            (label + " left edge", left + 1, top + qy, tl),
            (label + " right edge", left + w - 2, top + h - qy, br),
            (label + " top edge", left + w - qx, top + 1, tr),
            (label + " bottom edge", left + qx, top + h - 2, bl),
            (label + " left of it", left - 2, top + h // 2, GREY),
            (label + " right of it", left + w + 1, top + h // 2, GREY),
            (label + " above it", left + w // 2, top - 2, GREY),
            (label + " below it", left + w // 2, top + h + 1, GREY),
        ]
    return points


def test(ctx):
    write_quadrants(ctx.dir / "quad.png")
    (ctx.dir / "quillon_scripts").mkdir()
    (ctx.dir / "quillon_scripts" / "main.lua").write_text(MAIN.format(calls=lua_calls()))
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.read(SHOT) is not None, "no screenshot\n" + r.describe()
    assert "Bytes still allocted" not in r.stderr, r.describe()
    wrong = mismatches(read_png(ctx.dir / SHOT), expected_pixels())
    assert not wrong, "\n".join(wrong)
