-- Shapes and mirrored images in one frame, each in a cell of its own (the
-- case reads them back), then the argument errors of the new forms.
local white = rgba(1, 1, 1, 1)

function game_init()
  video.init(320, 160, "shapes")
  video.clear_color(rgba(0, 0, 0, 1))
  sprsheet.init("sheet.mml")
end

local function try(name, f)
  local ok, err = pcall(f)
  print(name .. "\t" .. (ok and "ok" or tostring(err):gsub("^quillon_scripts/main%.lua:%d+: ", "")))
end

local quad
local frames = 0

local function errors()
  try("bad_mode", function() video.circle(0, "filled", vec2(0, 0), 1, white) end)
  try("bad_option", function() video.draw_rect_centered(quad, 0, vec2(0, 0), {scalex = 2}) end)
  try("option_type", function() sprsheet.draw("quad", 0, vec2(0, 0), {rotation = "x"}) end)
  try("few_points", function() video.polygon(0, "fill", {vec2(0, 0), vec2(1, 1)}, white) end)
  try("bad_width", function() video.line(0, vec2(0, 0), vec2(1, 1), white, 0) end)
  try("no_color", function() video.rectangle(0, "fill", rect(0, 0, 1, 1)) end)
end

states.register("draw", {
  enter = function()
    quad = tex.load("quad.png")
    errors()
  end,
  update = function()
    frames = frames + 1
    return frames < 4
  end,
  render = function()
    -- Row 1: the texture as it is, mirrored, upside down, via the sheet.
    video.draw_rect_centered(quad, 0, vec2(24, 24))
    video.draw_rect_centered(quad, 0, vec2(72, 24), {scale_x = -1})
    video.draw_rect(quad, 0, rect(104, 8, 136, 40), {scale_y = -1})
    sprsheet.draw_centered("quad", 0, vec2(168, 24), {scale_x = -1, tint = rgba(1, 1, 0, 1)})
    sprsheet.draw_anim_centered("pair", 1, 0, vec2(216, 24), {scale = 2, scale_y = 1, scale_x = -2})
    -- Row 2: shapes, on one layer with an image drawn over part of them.
    video.circle(1, "fill", vec2(24, 100), 16, rgba(0, 0, 1, 1))
    video.rectangle(1, "line", rect(56, 84, 88, 116), rgba(0, 1, 0, 1), 4)
    video.polygon(1, "fill", {vec2(104, 116), vec2(136, 116), vec2(120, 84)}, rgba(1, 0, 0, 1))
    video.line(1, vec2(152, 100), vec2(200, 100), white, 6)
    video.rectangle(1, "fill", rect(216, 84, 248, 116), rgba(0, 1, 0, 1))
    video.draw_rect(quad, 1, rect(232, 100, 264, 132))
    video.circle(1, "line", vec2(290, 100), 20, white, 2, 64)
    return true
  end,
})

states.push("draw")
