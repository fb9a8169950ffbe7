-- A round: fly, harvest, dodge, until the time or the shields run out.
local game = require("game")
local hud = require("hud")
local world = require("world")

local play = {}
local paused_once = false  -- the autoplay pauses its first round once

function play.update()
  if not game.keep_running() then return false end
  local events = world.update(time.dt() / 1000, game.autoplay)
  if events.hit then log.info("demo: hit, shields " .. world.shields) end
  if world.over then
    log.info(string.format("demo: round over, score %d", world.score))
    states.transition_len = 0.6
    states.replace("gameover")
    return true
  end
  if key.down(key.pause) or (game.autoplay and not paused_once and world.time >= 3) then
    paused_once = true
    states.transition_len = 0
    states.push("pause")
  end
  return true
end

function play.render(t)
  world.apply_shake()
  world.draw(game.slide(t))
  hud(game.slide(t))
  return true
end

function play.save() return world.save() end

function play.load(data) world.load(data) end

return play
