-- The round's numbers over the play field.
local look = require("look")
local world = require("world")
local T = require("text")

return function(oy)
  local white, pale = rgba(1, 1, 1, 1), rgba(0.7, 0.8, 1, 1)
  video.draw_text(look.font, look.L_TEXT, T("Score") .. " " .. world.score, vec2(16, 12 + oy), white)
  video.draw_text(look.font, look.L_TEXT, string.format("%s %d", T("Time"), math.ceil(world.time_left())),
                  vec2(16, 32 + oy), pale)
  for i = 1, world.SHIELDS do
    local on = i <= world.shields
    sprsheet.draw_centered(look.spr.gem, look.L_TEXT, vec2(20 + i * 22, 66 + oy), 0, 1,
                           on and rgba(0.5, 1, 0.7, 1) or rgba(0.3, 0.3, 0.35, 0.6))
  end
  local hint = T("Arrows fly   P pause   Esc quit")
  local w = font.size(look.font, hint)
  video.draw_text(look.font, look.L_TEXT, hint, vec2(look.W - w - 16, 12 + oy), rgba(0.7, 0.8, 1, 0.8))
end
