-- Particles and multi-effects: a fountain runs all the time; a click fires
-- the "pop" effect (a sound and a burst of sparks) where it is, and one
-- fires by itself every second. Escape quits.
local W, H = 320, 180
local next_pop = 0

local play = {}

function play.update()
  if key.down("escape") then return false end
  if mouse.down(mouse.primary) then mfx.trigger("pop", mouse.pos()) end
  if time.s() >= next_pop then
    mfx.trigger("pop", vec2(80 + (next_pop * 70) % 160, 60))
    next_pop = next_pop + 1
  end
  sound.update()
  mfx.update()
  particles.update()
  return true
end

function play.render()
  particles.draw()
  return true
end

function game_init()
  video.init_ex(640, 360, W, H, "Particles", false)
  video.clear_color(rgba(0.05, 0.05, 0.1, 1))
  video.set_blendmode(1, "add")              -- sparks add their light
  sound.init()
  particles.init("", 1)
  mfx.init("mfx.mml")
  particles.spawn("fountain", vec2(W / 2, H - 10))
  states.register("play", play)
  states.push("play")
end

function game_close()
  mfx.close()
  particles.close()
  sound.close()
  video.close()
end
