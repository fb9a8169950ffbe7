-- The title: the game's name, the ship at full thrust, and the menu.
local game = require("game")
local look = require("look")
local menu = require("menu")
local settings = require("settings")
local world = require("world")
local T = require("text")

local W = look.W
local title = {}
local choices
local engine  -- the title's ship, at full thrust

local function choose(pick)
  if pick == "play" then
    log.info("demo: new game")
    world.reset()
    states.transition_len = 0.6
    states.replace("play")
  elseif pick == "continue" then
    if states.load(game.SAVE) then
      log.info("demo: continued the saved game")
      os.remove(game.SAVE)
    end
  elseif pick == "options" then
    states.transition_len = 0.4
    states.push("options")
  elseif pick == "quit" then
    log.info("demo: quit from the title after " .. game.frames .. " frames")
    return false
  end
  return true
end

function title.init()
  engine = anim.new("ship")
  anim.play(engine, "thrust")
end

function title.preenter()
  local items = {{id = "play", label = "Play"}}
  if file.exists(game.SAVE) then items[#items + 1] = {id = "continue", label = "Continue"} end
  items[#items + 1] = {id = "options", label = "Options"}
  items[#items + 1] = {id = "quit", label = "Quit"}
  choices = menu.new(items, 380)
end

function title.enter()
  local labels = {}
  for i, item in ipairs(choices.items) do labels[i] = T(item.label) end
  log.info("demo: title menu: " .. table.concat(labels, ", "))
end

function title.update()
  if not game.keep_running() then return false end
  local pick = choices:update()
  if pick then return choose(pick) end
  return true
end

function title.render(t)
  local oy = game.slide(t)
  local now = time.s()
  world.draw_space(now * 40, oy, now, look.L_BACKDROP)
  sprsheet.draw(look.spr.vignette, look.L_VIGNETTE, rect(0, 0, W, look.H))
  video.draw_text_centered(look.title, look.L_TEXT, "STAR HARVEST", vec2(W / 2 + 3, 113 + oy), 1.6,
                           rgba(0, 0, 0, 0.6))
  video.draw_text_centered(look.title, look.L_TEXT, "STAR HARVEST", vec2(W / 2, 110 + oy), 1.6,
                           to_rgba(hsva(0.12 + 0.04 * math.sin(now * 2), 0.7, 1, 1)))
  video.draw_text_rotated(look.font, look.L_TEXT, T("a trevan demo"), vec2(W / 2 + 150, 155 + oy), -0.12,
                          1.2, rgba(0.6, 0.9, 1, 1))
  sprsheet.draw_centered(look.spr.glow, look.L_GLOW, vec2(W / 2, 270 + oy), 0, 2.5, rgba(0.3, 0.5, 1, 1))
  anim.draw(engine, look.spr.ship, look.L_SHIP, vec2(W / 2, 260 + oy), math.sin(now * 1.5) * 0.3, 3)
  choices:render(oy)
  video.draw_text_centered(look.font, look.L_TEXT, T("Arrows fly the ship.  P pauses.  Escape quits."),
                           vec2(W / 2, 560 + oy), rgba(0.7, 0.8, 1, 1))
  if settings.best() > 0 then
    video.draw_text_centered(look.font, look.L_TEXT, T("Best score") .. " " .. settings.best(),
                             vec2(W / 2, 355 + oy), rgba(1, 0.85, 0.3, 1))
  end
  return true
end

-- A game saved after a continue has the title under it; this title is
-- already at the bottom of the stack, so the saved copy leaves again.
function title.load()
  states.pop()
end

return title
