-- What every scene shares: the frame count, the controls read and the end
-- of the game, the slide of transitions, the way back to the title and the
-- frame-time record.
local args = require("args")
local controls = require("controls")
local look = require("look")
local settings = require("settings")

local game = {
  frames = 0,
  -- states.save writes the paused game here; "Continue" loads it.
  SAVE = "continue.sav",
}

local work_start    -- time.ms_current() when this frame's update began
local slowest = 0   -- the longest update + render seen, in ms

-- Every scene's update starts here: this frame's controls are read; false
-- ends the game.
function game.keep_running()
  work_start = time.ms_current()
  game.frames = game.frames + 1
  controls.read()
  if controls.quit then
    log.info("demo: Escape pressed after " .. game.frames .. " frames")
    return false
  end
  if args.frame_limit and game.frames >= args.frame_limit then
    log.info("demo: " .. game.frames .. " frames, best score " .. settings.best())
    return false
  end
  return true
end

-- Called after the scenes have rendered, before the frame is shown.
function game.frame_rendered()
  if work_start then
    slowest = math.max(slowest, time.ms_current() - work_start)
    work_start = nil
  end
end

function game.report()
  log.info(string.format("demo: slowest frame work %d ms over %d frames", slowest, game.frames))
end

-- During a transition the leaving scene renders with t from 0 to 1 and the
-- arriving one with t - 1: both slide up together.
function game.slide(t) return -t * look.H end

-- Back to the title from anywhere: it is either at the bottom of the
-- stack (a game continued from the title) or not on it at all.
function game.back_to_title()
  states.transition_len = 0.6
  while states.size() > 1 do
    if states.at(1) == "title" then
      states.pop()
      return
    end
    states.pop()
  end
  states.replace("title")
end

return game
