-- Star Harvest, the demo game: fly a ship along a station in space, harvest
-- the gems and dodge the asteroids before the time runs out. Arrows fly, Z
-- picks in menus, P pauses, Escape quits.
--
-- The game is split into small modules found by require (beside this
-- file): args (the command line), controls (what the player presses), look
-- (layers, fonts, images), ui (gui widgets), audio (music and effects), game
-- (what every scene shares), world (the round), hud, menu, settings (keyval
-- and loc), text, scores (http), and one module per scene under scenes/.
-- Each scene is a state of the state stack:
--
--   title --Play--> play --P--> pause --Options--> options
--     ^  \--Options--> options     \--Save and quit--> title (Continue loads it)
--     \------------- gameover <-- (time or shields run out)
local args = require("args")
local audio = require("audio")
local game = require("game")
local look = require("look")
local settings = require("settings")
local ui = require("ui")
local world = require("world")

local SCENES = {"title", "options", "play", "pause", "gameover"}

-- With -autoplay the game plays itself through every scene and quits: the
-- driver, autoplay.lua, takes the player's place. A copy of the game may
-- leave it out.
local autoplay = args.option("-autoplay")
if autoplay then require("autoplay") end

function game_init()
  settings.load()
  -- Sounds load before the window opens: an open window means a ready game.
  audio.init()
  video.init_ex(look.W, look.H, look.W, look.H, "Star Harvest - trevan demo", false)
  video.clear_color(rgba(0, 0, 0.05, 1))
  look.load()
  ui.load()
  audio.init_effects()
  rand.seed(hash("star harvest"))
  world.init()
  world.reset()
  for _, name in ipairs(SCENES) do states.register(name, require("scenes." .. name)) end
  -- After the scenes have rendered, transitions included: sound streams
  -- are refilled every frame shown.
  states.prerender_callback(function()
    audio.update()
    game.frame_rendered()
  end)
  states.push("title")
  log.info("demo: started" .. (autoplay and " in autoplay" or "") ..
           (args.frame_limit and (", ending after " .. args.frame_limit .. " frames") or ""))
end

function game_close()
  game.report()
  world.close()
  audio.close()
  settings.close()
  ui.close()
  look.free()
  video.close()
  log.info("demo: closed")
end
