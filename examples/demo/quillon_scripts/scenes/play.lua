-- A round: fly, harvest, dodge, until the time or the shields run out.
local audio = require("audio")
local controls = require("controls")
local game = require("game")
local hud = require("hud")
local world = require("world")

local play = {}

function play.update()
  if not game.keep_running() then return false end
  local events = world.update(time.dt() / 1000, controls.steer)
  if events.gem then
    log.info("demo: gem collected, score " .. world.score)
    audio.effect("gem_pickup", events.gem)
  end
  if events.hit then
    log.info("demo: hit, shields " .. world.shields)
    audio.effect(events.explosion and "crash" or "hit", events.hit)
  end
  -- Triggered every frame the engine burns: the ambient thrust swells.
  if events.thrust then audio.effect("thrust", world.ship) end
  if world.over then
    log.info(string.format("demo: round over, %s, score %d", world.shields > 0 and "time up" or "ship lost",
                           world.score))
    states.transition_len = 0.6
    states.replace("gameover")
    return true
  end
  if controls.pause then
    states.transition_len = 0
    states.push("pause")
  end
  return true
end

function play.render(t)
  world.draw(game.slide(t))
  hud(game.slide(t))
  return true
end

function play.save() return world.save() end

function play.load(data) world.load(data) end

return play
