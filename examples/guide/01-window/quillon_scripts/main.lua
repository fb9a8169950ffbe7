-- Moss, step 1 of the guide (docs/guide.md): a window and a sprite.
-- The game draws in a 320 x 180 view, stretched over a 960 x 540 window.
-- Escape quits.
local W, H = 320, 180
local hero                                   -- a texture: hero.png

local play = {}

function play.update()
  return not key.down("escape")              -- false ends the game
end

function play.render()
  -- The standing hero: the 32 x 32 texels at (0, 32) of hero.png, centred.
  video.draw_rect_centered(hero, 1, rect(0, 32, 32, 64), vec2(W / 2, H / 2))
  return true
end

function game_init()
  video.init_ex(960, 540, W, H, "Moss", false)
  video.clear_color(rgba(0.55, 0.75, 0.95, 1))
  hero = tex.load("hero.png")
  states.register("play", play)
  states.push("play")
end

function game_close()
  tex.free(hero)
  video.close()
end
