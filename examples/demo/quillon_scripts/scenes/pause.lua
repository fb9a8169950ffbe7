-- The round stands still under a dimmed screen, with its menu.
local controls = require("controls")
local game = require("game")
local hud = require("hud")
local look = require("look")
local menu = require("menu")
local world = require("world")
local T = require("text")

local pause = {}
local choices = menu.new({{id = "resume", label = "Resume"}, {id = "options", label = "Options"},
                          {id = "title", label = "Save and quit to title"}}, 330)

function pause.enter()
  log.info(string.format("demo: paused with score %d, ship at %d %d", world.score, world.ship.x, world.ship.y))
end

function pause.update()
  if not game.keep_running() then return false end
  local pick = choices:update()
  if controls.pause then pick = "resume" end
  if pick == "resume" then
    states.transition_len = 0
    states.pop()
  elseif pick == "options" then
    states.transition_len = 0.4
    states.push("options")
  elseif pick == "title" then
    states.save(game.SAVE)
    log.info("demo: saved the game for later")
    game.back_to_title()
  end
  return true
end

function pause.render(t)
  local oy = game.slide(t)
  world.draw(oy)
  hud(oy)
  look.dim()
  video.draw_text_centered(look.title, look.L_TEXT, T("PAUSED"), vec2(look.W / 2, 250 + oy),
                           rgba(1, 1, 1, 1))
  choices:render(oy)
  return true
end

-- Loaded back by "Continue": the round waits for the player.
function pause.load()
  log.info("demo: the saved round waits, paused")
end

return pause
