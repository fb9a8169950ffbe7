# The tilemap table: camera, objects and collision queries from a script,
# every argument error in its message, and freed handles.
from tilemap.btm import write_btm
from values.results import run_table
from video_api.pixels import write_png

WINDOW = True

NARGS = "error: wrong number of arguments provided to tilemap."
FREED = "error: freed handle passed to tilemap."

EXPECTED = {
    # camera and objects
    "camera_at_load": "vec2(32, 24) 1 0",
    "set_camera_pos_only": "vec2(10, 20) 1 0",
    "set_camera_zoom": "vec2(10, 20) 2 0",
    "set_camera_all": "vec2(1, 2) 3 0.5",
    "objects": "2: 7 at vec2(16, 32), 9 at vec2(48, 0)",
    # queries: (3, 1) is the solid cell; outside the map is solid
    "collide_point_free": "false",
    "collide_point_solid": "true",
    "collide_point_left_of_zero": "false",
    "collide_point_outside": "true",
    "collide_rect_free": "false",
    "collide_rect_touching": "true",
    "raycast_hit": "vec2(48, 24)",
    "raycast_miss": "vec2(20, 40)",
    "swept_blocked": "vec2(12, 0)",
    "swept_free": "vec2(0, 5)",
    "swept_zero": "vec2(0, 0)",
    "world2screen_point": "vec2(180, 140)",
    "world2screen_rect": "rect(150, 110, 170, 130)",
    "screen2world_point": "vec2(32, 24)",
    "screen2world_rect": "rect(27, 19, 37, 29)",
    # argument errors
    "set_camera_one_arg": NARGS + "set_camera",
    "set_camera_five_args": NARGS + "set_camera",
    "set_camera_count_before_handle": NARGS + "set_camera",
    "set_camera_bad_pos": "error: bad pos",
    "set_camera_bad_zoom": "error: bad argument #3 to 'set_camera' (number expected, got string)",
    "render_one_arg": NARGS + "render",
    "render_four_args": NARGS + "render",
    "render_bad_viewport": "error: bad viewport",
    "render_point_viewport": "error: bad viewport",
    "render_bad_time": "error: bad argument #3 to 'render' (number expected, got table)",
    "collide_bad": "error: bad point/rect",
    "raycast_bad_start": "error: bad start/end",
    "raycast_bad_end": "error: bad start/end",
    "swept_bad_rect": "error: bad rect/offset",
    "swept_bad_offset": "error: bad rect/offset",
    "world2screen_bad_viewport": "error: bad viewport",
    "world2screen_bad_x": "error: bad rect/point",
    "screen2world_bad_x": "error: bad rect/point",
    "not_a_handle": "error: bad argument #1 to 'camera' (_TilemapHandle.mt expected, got table)",
    "texture_as_handle": "error: bad argument #1 to 'objects' (_TilemapHandle.mt expected, got userdata)",
    "load_no_path": "error: bad argument #1 to 'load' (string expected, got no value)",
    # freed handles
    "free": "nil",
    "free_again": "nil",
    "camera_freed": FREED + "camera",
    "render_freed": FREED + "render",
    "collide_freed": FREED + "collide",
}

MAIN = """\
local show = require("show")
video.init_exr(320, 240, 320, 240, "tilemap messages", false)
local tm = tilemap.load("level.btm")
local tex_handle = tex.load("tiles.png")
local V = rect(0, 0, 320, 240)
local function cam() local p, z, r = tilemap.camera(tm) return tostring(p) .. " " .. z .. " " .. r end

show("camera_at_load", cam)
show("set_camera_pos_only", function() tilemap.set_camera(tm, vec2(10, 20)) return cam() end)
show("set_camera_zoom", function() tilemap.set_camera(tm, vec2(10, 20), 2) return cam() end)
show("set_camera_all", function() tilemap.set_camera(tm, {1, 2}, 3, 0.5) return cam() end)
show("objects", function()
  local o = tilemap.objects(tm)
  return #o .. ": " .. o[1].id .. " at " .. tostring(o[1].pos) .. ", " .. o[2].id .. " at " .. tostring(o[2].pos)
end)
tilemap.set_camera(tm, vec2(32, 24), 1, 0)

show("collide_point_free", function() return tilemap.collide(tm, vec2(8, 8)) end)
show("collide_point_solid", function() return tilemap.collide(tm, vec2(50, 20)) end)
show("collide_point_left_of_zero", function() return tilemap.collide(tm, vec2(-5, 8)) end)
show("collide_point_outside", function() return tilemap.collide(tm, vec2(-16, 8)) end)
show("collide_rect_free", function() return tilemap.collide(tm, rect(0, 0, 48, 16)) end)
show("collide_rect_touching", function() return tilemap.collide(tm, rect(1, 16, 49, 32)) end)
show("raycast_hit", function() return tilemap.raycast(tm, vec2(4, 24), vec2(60, 24)) end)
show("raycast_miss", function() return tilemap.raycast(tm, vec2(4, 24), vec2(20, 40)) end)
show("swept_blocked", function() return tilemap.collide_swept(tm, rect(20, 18, 36, 30), vec2(20, 0)) end)
show("swept_free", function() return tilemap.collide_swept(tm, rect(2, 2, 10, 10), vec2(0, 5)) end)
show("swept_zero", function() return tilemap.collide_swept(tm, rect(2, 2, 10, 10), vec2(0, 0)) end)
show("world2screen_point", function() return tilemap.world2screen(tm, V, vec2(52, 44)) end)
show("world2screen_rect", function() return tilemap.world2screen(tm, V, rect(22, 14, 42, 34)) end)
show("screen2world_point", function() return tilemap.screen2world(tm, V, vec2(160, 120)) end)
show("screen2world_rect", function() return tilemap.screen2world(tm, V, rect(155, 115, 165, 125)) end)

show("set_camera_one_arg", function() return tilemap.set_camera(tm) end)
show("set_camera_five_args", function() return tilemap.set_camera(tm, vec2(0, 0), 1, 0, 0) end)
show("set_camera_count_before_handle", function() return tilemap.set_camera({}) end)
show("set_camera_bad_pos", function() return tilemap.set_camera(tm, rect(0, 0, 1, 1)) end)
show("set_camera_bad_zoom", function() return tilemap.set_camera(tm, vec2(0, 0), "far") end)
show("render_one_arg", function() return tilemap.render(tm) end)
show("render_four_args", function() return tilemap.render(tm, V, 0, 0) end)
show("render_bad_viewport", function() return tilemap.render(tm, "all") end)
show("render_point_viewport", function() return tilemap.render(tm, vec2(320, 240)) end)
show("render_bad_time", function() return tilemap.render(tm, V, {}) end)
show("collide_bad", function() return tilemap.collide(tm, {1, 2, 3}) end)
show("raycast_bad_start", function() return tilemap.raycast(tm, 5, vec2(0, 0)) end)
show("raycast_bad_end", function() return tilemap.raycast(tm, vec2(0, 0)) end)
show("swept_bad_rect", function() return tilemap.collide_swept(tm, vec2(0, 0), vec2(0, 0)) end)
show("swept_bad_offset", function() return tilemap.collide_swept(tm, V, V) end)
show("world2screen_bad_viewport", function() return tilemap.world2screen(tm, vec2(0, 0), vec2(0, 0)) end)
show("world2screen_bad_x", function() return tilemap.world2screen(tm, V, "here") end)
show("screen2world_bad_x", function() return tilemap.screen2world(tm, V) end)
show("not_a_handle", function() return tilemap.camera({}) end)
show("texture_as_handle", function() return tilemap.objects(tex_handle) end)
show("load_no_path", function() return tilemap.load() end)

show("free", function() return tilemap.free(tm) end)
show("free_again", function() return tilemap.free(tm) end)
show("camera_freed", function() return tilemap.camera(tm) end)
show("render_freed", function() return tilemap.render(tm, V) end)
show("collide_freed", function() return tilemap.collide(tm, vec2(1, 1)) end)
tex.free(tex_handle)
video.close()
"""


def test(ctx):
    write_png(ctx.dir / "tiles.png", 32, 32, lambda x, y: (255, 255, 255, 255))
    # 4 x 3 cells of 16 pixels, cell (3, 1) solid.
    write_btm(ctx.dir / "level.btm", 16, 4, 3, ["tiles.png"], [("ground", [1] * 12)], solid=[(3, 1)],
              objects=[(7, 1, 2), (9, 3, 0)])
    (ctx.dir / "quillon_scripts").mkdir()
    (ctx.dir / "quillon_scripts" / "main.lua").write_text(MAIN)
    r = run_table(ctx, EXPECTED)
    assert "Bytes still allocted" not in r.stderr, r.describe()
