-- Moss, step 3 of the guide: a sprite sheet and an animation. sheet.mml
-- names the images of hero.png; anims.mml says how the walk plays. The hero
-- walks while a key is held and stands otherwise. Escape quits.
local W, H = 320, 180
local SPEED = 0.12
local walker                                 -- an animation instance
local pos, facing, moving = vec2(W / 2, H / 2), 1, false

local play = {}

function play.update()
  if key.down("escape") then return false end
  local step = SPEED * time.dt()
  moving = false
  if key.pressed("left") then pos.x, facing, moving = pos.x - step, -1, true end
  if key.pressed("right") then pos.x, facing, moving = pos.x + step, 1, true end
  pos.x = clamp(16, W - 16, pos.x)
  return true
end

function play.render()
  if moving then
    anim.draw(walker, "walk", 1, pos, {scale_x = facing})
  else
    sprsheet.draw_centered("stand", 1, pos + vec2(0, 16), {scale_x = facing})  -- its pivot is at the feet
  end
  return true
end

function game_init()
  video.init_ex(960, 540, W, H, "Moss", false)
  video.clear_color(rgba(0.55, 0.75, 0.95, 1))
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
