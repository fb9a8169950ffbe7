-- Moss, step 2 of the guide: input. The arrow keys move the hero, who faces
-- the way it goes (a negative scale_x mirrors the image). Escape quits.
local W, H = 320, 180
local SPEED = 0.12                           -- pixels per millisecond
local hero
local pos, facing = vec2(W / 2, H / 2), 1

local play = {}

function play.update()
  if key.down("escape") then return false end
  local step = SPEED * time.dt()             -- time.dt(): 16 ms a frame
  if key.pressed("left") then pos.x, facing = pos.x - step, -1 end
  if key.pressed("right") then pos.x, facing = pos.x + step, 1 end
  if key.pressed("up") then pos.y = pos.y - step end
  if key.pressed("down") then pos.y = pos.y + step end
  pos = vec2(clamp(16, W - 16, pos.x), clamp(16, H - 16, pos.y))
  return true
end

function play.render()
  video.draw_rect_centered(hero, 1, rect(0, 32, 32, 64), pos, {scale_x = facing})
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
