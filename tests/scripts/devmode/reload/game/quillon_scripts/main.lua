-- Drawn from one texture: straight, and through a sprite sheet; the clear
-- colour tells which version of this file runs.
video.init(320, 240, "dev reload")
video.clear_color(rgba(0, 0, 1, 1))
local sprite = tex.load("sprite.png")
sprsheet.init("sheet.mml")

states.register("play", {
  update = function() return true end,
  render = function()
    video.draw_rect(sprite, 0, rect(0, 0, 64, 64))
    sprsheet.draw("crate", 0, vec2(100, 0))
    return true
  end,
})
states.push("play")

function game_close()
  sprsheet.close()
  tex.free(sprite)
  video.close()
end
