local show = require("show")
local function both(a, b) return a .. " " .. b end

video.init(640, 480, "text")
video.clear_color(rgba(0, 0, 1, 1))
video.clear_color(nil)

local f = font.load("fonts/glyphs.bft")
local f2 = font.load("fonts/glyphs.bft", 2)
local f3 = font.load("fonts/prefixed.bft", "fonts/art/")
local f4 = font.load("fonts/prefixed.bft", 3, "fonts/art/")
local t = tex.load("fonts/glyphs.png")

show("load", function() return both(font.size(f, "AB")) end)
show("load_scale", function() return both(font.size(f2, "AB")) end)
show("load_prefix", function() return both(font.size(f3, "AB")) end)
show("load_scale_prefix", function() return both(font.size(f4, "AB")) end)
show("handle_mt", function() return getmetatable(f) == debug.getregistry()["_FontHandle.mt"] end)
show("size_space", function() return both(font.size(f, "A B")) end)
show("size_missing_glyph", function() return both(font.size(f, "AxB")) end)
show("size_empty", function() return both(font.size(f, "")) end)
show("load_no_args", function() return font.load() end)
show("load_four_args", function() return font.load("fonts/glyphs.bft", 1, "", 4) end)
show("load_bad_prefix", function() return font.load("fonts/glyphs.bft", {}) end)
show("load_bad_scale", function() return font.load("fonts/glyphs.bft", {}, "") end)
show("size_not_font", function() return font.size(t, "A") end)
show("size_no_text", function() return font.size(f) end)

show("rect", function() return font.rect(f, "AB", vec2(100, 50)) end)
show("rect_scale", function() return font.rect(f, "AB", vec2(100, 50), 2) end)
show("rect_scaled_font", function() return font.rect(f2, "A", vec2(0, 0)) end)
show("rect_plain_table", function() return font.rect(f, "A", {x = 10, y = 20}) end)
show("rect_not_floored", function() return font.rect(f, "A", vec2(10.25, 20.5)) end)
show("rect_few", function() return font.rect(f, "A") end)
show("rect_many", function() return font.rect(f, "A", vec2(0, 0), 1, 2) end)
show("rect_center_number", function() return font.rect(f, "A", 5) end)
show("rect_center_text_field", function() return font.rect(f, "A", {x = "a", y = 1}) end)
show("rect_not_font", function() return font.rect({}, "A", vec2(0, 0)) end)

-- Freeing twice through the same handle frees once; the handle is dead after.
show("free", function() return font.free(f4) end)
show("free_again", function() return font.free(f4) end)
show("size_after_free", function() return font.size(f4, "A") end)
show("draw_after_free", function() return video.draw_text(f4, 0, "A", vec2(0, 0)) end)
local f5
show("load_into_freed_slot", function()
  f5 = font.load("fonts/prefixed.bft", "fonts/art/")
  return both(font.size(f5, "AB"))
end)

local red, blue = rgba(1, 0, 0, 1), rgba(0, 0, 1, 1)
local frames = 0
states.register("shot", {
  update = function() frames = frames + 1 return frames < 3 end,
  render = function()
    video.draw_text(f, 0, "AB", vec2(10, 20))
    video.draw_text(f, 0, "A", vec2(40, 20), red)
    video.draw_text_centered(f, 0, "A", vec2(100.7, 50.2))
    video.draw_text_centered(f, 0, "A", vec2(200, 50), 2)
    video.draw_text_centered(f, 0, "A", vec2(300, 50), red)
    video.draw_text_centered(f, 0, "A", vec2(400, 50), 2, blue)
    video.draw_text_rotated(f, 0, "AB", vec2(200, 150), math.pi)
    video.draw_text_rotated(f, 0, "A", vec2(300, 150), 0, 2)
    video.draw_text_rotated(f, 0, "A", vec2(400, 150), 0, red)
    video.draw_text_rotated(f, 0, "A", vec2(500, 150), 0, 2, blue)
    return true
  end,
})
states.push("shot")

function game_close()
  for _, h in ipairs({f, f2, f3, f5}) do font.free(h) end
  tex.free(t)
  video.close()
end
