local show = require("show")

sprsheet.init("sheet.mml")
show("get_before_video", function() return sprsheet.get("crate") end)
show("draw_before_video", function() return sprsheet.draw("crate", 0, vec2(1, 2)) end)
show("frames_before_video", function() return sprsheet.anim_frames("spin") end)

video.init(64, 64, "handles")
local t = sprsheet.get("crate")
show("free_sheet_texture", function() return tex.free(t) end)
show("sheet_texture_usable", function() return tostring(tex.size(t)) end)
show("own_texture_frees", function() return tex.free(tex.load("quad.png")) end)

local h = sprsheet.get_handle("crate")
sprsheet.close()
sprsheet.init("sheet.mml")
show("handle_of_closed_sheet", function() return sprsheet.get(h) end)
show("handle_of_open_sheet", function() return tostring(tex.size(sprsheet.get(sprsheet.get_handle("crate")))) end)

-- The font's and the sheet's textures were in the first window's table.
local f = font.load("f.bft")
video.close()
video.init(64, 64, "handles again")
local mine = tex.load("small.png")
font.free(f)
show("new_texture_survives_old_font", function() return tostring(tex.size(mine)) end)
show("sheet_reloads_after_reinit", function() return tostring(tex.size(sprsheet.get("crate"))) end)
sprsheet.close()
show("new_texture_survives_sheet_close", function() return tostring(tex.size(mine)) end)
