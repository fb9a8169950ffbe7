-- A sprite sheet and an animation: the hero walks to and fro on its own,
-- facing the way it goes (a negative scale_x mirrors it), beside a coin and
-- the standing hero. Space makes it hop. Escape quits.
local W, H = 320, 180
local walker
local x, dir = 60, 1

local play = {}

function play.update()
  if key.down("escape") then return false end
  if key.down("space") then anim.play(walker, "hop") end
  x = x + dir * 0.05 * time.dt()               -- 50 pixels a second
  if x > 260 then dir = -1 elseif x < 60 then dir = 1 end
  return true
end

function play.render()
  sprsheet.draw_centered("stand", 1, vec2(30, 120))
  sprsheet.draw_centered("coin", 1, vec2(290, 110))
  anim.draw(walker, "walk", 1, vec2(x, 104), {scale_x = dir})
  video.rectangle(0, "fill", rect(0, 121, W, H), rgba(0.25, 0.2, 0.15, 1))
  return true
end

function game_init()
  video.init_ex(960, 540, W, H, "Sprites", false)
  video.clear_color(rgba(0.5, 0.7, 0.9, 1))
  sprsheet.init("sheet.mml")
  anim.init("anims.mml")
  walker = anim.new("walk")
  states.register("play", play)
  states.push("play")
end

function game_close()
  anim.close()
  sprsheet.close()
  video.close()
end
