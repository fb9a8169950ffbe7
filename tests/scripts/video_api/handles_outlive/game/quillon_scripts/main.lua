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
-- The sheet's texture went with it; the next texture loaded takes its slot.
local taker = tex.load("small.png")
show("closed_sheet_texture_size", function() return tostring(tex.size(t)) end)
show("closed_sheet_texture_draw", function() return video.draw_rect(t, 0, vec2(0, 0)) end)
show("closed_sheet_texture_free", function() return tex.free(t) end)
show("taker_survives", function() return tostring(tex.size(taker)) end)
tex.free(taker)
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

-- A texture handle kept across video.close names nothing in the next
-- window, though the next texture loaded takes the same slot.
video.close()
video.init(64, 64, "third window")
local old = tex.load("small.png")
video.close()
show("closed_window_texture_size", function() return tostring(tex.size(old)) end)
video.init(64, 64, "fourth window")
local new = tex.load("quad.png")
show("old_texture_size", function() return tostring(tex.size(old)) end)
show("old_texture_scale", function() return tex.scale(old, 2) end)
show("old_texture_draw", function() return video.draw_rect(old, 0, vec2(0, 0)) end)
show("old_texture_draw_centered", function() return video.draw_rect_centered(old, 0, vec2(0, 0)) end)
show("old_texture_free", function() return tex.free(old) end)
show("old_texture_free_again", function() return tex.free(old) end)
show("new_texture_survives_old_free", function() return tostring(tex.size(new)) end)

-- Particle descriptions and the GUI's default style loaded their textures
-- under a window closed since: closing them frees none of the next one's.
video.close()
video.init(64, 64, "fifth window")
particles.init("", 3)
gui.init(gui.default_style(""))
video.close()
video.init(64, 64, "sixth window")
local slots = {tex.load("quad.png"), tex.load("small.png"), tex.load("gui.png")}
show("new_textures_survive_particles_and_gui_close", function()
  particles.close()
  gui.close()
  local sizes = {}
  for i, t in ipairs(slots) do sizes[i] = tostring(tex.size(t)) end
  return table.concat(sizes, " ")
end)

-- A tilemap and particles whose window was closed: drawing them is an
-- error, with or without a new window, and freeing the map frees none of
-- the next window's textures.
video.close()
video.init(64, 64, "seventh window")
local map = tilemap.load("map.btm")
particles.init("", 3)
particles.spawn("dot", vec2(8, 8))
video.close()
show("tilemap_render_without_window", function() return tilemap.render(map, rect(0, 0, 64, 64), 0) end)
show("particles_draw_without_window", function() return particles.draw() end)
video.init(64, 64, "eighth window")
local taken = {tex.load("small.png"), tex.load("quad.png")}
show("old_tilemap_render", function() return tilemap.render(map, rect(0, 0, 64, 64), 0) end)
show("old_particles_draw", function() return particles.draw() end)
show("new_textures_survive_tilemap_free", function()
  tilemap.free(map)
  particles.close()
  return tostring(tex.size(taken[1])) .. " " .. tostring(tex.size(taken[2]))
end)
show("particles_draw_after_close", function() return particles.draw() end)

-- The default style's texture and font belong to the GUI: gui.close frees
-- them, never what took their slots after a free by the script.
local style = gui.default_style("")
gui.init(style)
show("free_gui_style_texture", function() return tex.free(style.texture) end)
show("free_gui_style_font", function() return font.free(style.font) end)
local later_tex, later_font = tex.load("small.png"), font.load("f.bft")
gui.close()
show("new_texture_survives_gui_close", function() return tostring(tex.size(later_tex)) end)
show("new_font_survives_gui_close", function() return font.size(later_font, "a") end)

-- The style's font is gone after gui.close, though a new font took its slot.
show("closed_style_font_size", function() return font.size(style.font, "a") end)
show("closed_style_texture_size", function() return tostring(tex.size(style.texture)) end)

-- A second default style leaves the first loaded (a game may switch
-- between two skins); gui.close frees only the last one's texture and font.
local first = gui.default_style("")
local last = gui.default_style("")
show("first_style_font", function() return type(font.size(first.font, "a")) end)
show("last_style_font", function() return type(font.size(last.font, "a")) end)
show("first_style_texture", function() return tostring(tex.size(first.texture)) end)
gui.init(first)
gui.close()
show("first_style_font_after_close", function() return type(font.size(first.font, "a")) end)
show("last_style_font_after_close", function() return font.size(last.font, "a") end)
show("free_first_style_font", function() return font.free(first.font) end)
