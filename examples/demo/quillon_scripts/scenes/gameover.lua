-- The round's score and the best scores.
local controls = require("controls")
local game = require("game")
local look = require("look")
local scores = require("scores")
local settings = require("settings")
local world = require("world")
local T = require("text")

local gameover = {}
local place  -- the round's place in the best scores, or nil

function gameover.preenter()
  place = settings.add_score(world.score)
  log.info(string.format("demo: game over, score %d, best %d", world.score, settings.best()))
  scores.post(world.score)
end

function gameover.update()
  if not game.keep_running() then return false end
  if controls.confirm then game.back_to_title() end
  return true
end

function gameover.render(t)
  local oy = game.slide(t)
  local W = look.W
  world.draw_space(world.cam.x, oy, time.s(), look.L_BACKDROP)
  video.draw_text_centered(look.title, look.L_TEXT, T(world.shields > 0 and "TIME UP" or "SHIP LOST"),
                           vec2(W / 2, 120 + oy), 1.4, rgba(1, 0.6, 0.3, 1))
  video.draw_text_centered(look.font, look.L_TEXT, T("Score") .. " " .. world.score, vec2(W / 2, 180 + oy), 1.6,
                           rgba(1, 1, 1, 1))
  video.draw_text_centered(look.font, look.L_TEXT, T("Best scores"), vec2(W / 2, 250 + oy), 1.3,
                           rgba(0.7, 0.8, 1, 1))
  for i, s in ipairs(settings.scores) do
    local colour = i == place and rgba(1, 0.85, 0.3, 1) or rgba(0.8, 0.85, 1, 1)
    video.draw_text_centered(look.font, look.L_TEXT, string.format("%d.  %d", i, s), vec2(W / 2, 260 + 32 * i + oy),
                             1.2, colour)
  end
  if scores.status == "sent" or scores.status == "failed" then
    video.draw_text_centered(look.font, look.L_TEXT, T(scores.status == "sent" and "Score sent" or "Score not sent"),
                             vec2(W / 2, 470 + oy), rgba(0.7, 0.8, 1, 1))
  end
  video.draw_text_centered(look.font, look.L_TEXT, T("Press Z"), vec2(W / 2, 500 + oy), rgba(0.7, 0.8, 1, 1))
  return true
end

return gameover
