-- The autoplay: a driver that plays the game through every scene and quits,
-- required by main.lua only with -autoplay. The game knows nothing of it:
-- it takes the player's place by replacing controls.read, and sets the
-- game up through the game's own fields.
--
-- The run: the title's Play; a round harvesting the nearest gems, paused
-- after three seconds; the pause's Options, each one tried (sound off,
-- volume 50%, the next language, sound on) and Back; the pause's "Save and
-- quit to title"; the title's Continue, P to go on, the round flown into
-- the asteroids until the shields give out; the scores; the title's Quit.
local controls = require("controls")
local game = require("game")
local settings = require("settings")
local world = require("world")

-- Its settings and scores stay apart from the player's, its rounds are
-- short, and a round saved by an earlier run would change what it does.
settings.path = "autoplay.kvs"
world.round_s = 8
os.remove(game.SAVE)

local PAUSE_AFTER_S = 3

-- What it presses in each visit of a scene (the visits in order), by the
-- visit's frame. Menus start on their first item; the pause keeps its
-- cursor between visits, the options have a single visit.
local PRESSES = {
  title = {
    {[60] = "confirm"},                   -- Play
    {[58] = "down", [60] = "confirm"},    -- Continue, second when a round is saved
    {[58] = "up", [60] = "confirm"},      -- Quit: up from the first item wraps to the last
  },
  pause = {
    {[38] = "down", [40] = "confirm"},    -- Options
    {[38] = "down", [40] = "confirm"},    -- Save and quit to title, below Options
    {[40] = "pause"},                     -- the continued round goes on
  },
  options = {{
    [20] = "confirm",                                          -- sound off
    [25] = "down", [30] = "left", [33] = "left", [36] = "left",  -- volume 80% to 50%
    [45] = "down", [50] = "confirm",                           -- the next language
    [55] = "up", [60] = "up", [65] = "confirm",                -- sound on
    [70] = "up", [80] = "confirm",                             -- Back, the last row
  }},
  gameover = {{[150] = "confirm"}},
}
local KEYS = {"up", "down", "left", "right", "confirm", "pause"}

local visits = {}  -- by scene, so far
local scene        -- the scene on top
local frame        -- of its visit

-- Towards the nearest of things; a wall in the way is rounded through the
-- level's open middle band.
local function towards_nearest(things)
  local ship = world.ship
  local target, best_d = nil, 1e9
  for _, thing in ipairs(things) do
    local d = length_sq(thing.pos - ship)
    if d < best_d then target, best_d = thing.pos, d end
  end
  if not target then return vec2(0, 0) end
  local seen = tilemap.raycast(world.map, ship, target)
  if length(seen - target) > 1 then
    target = vec2(ship.x + (target.x > ship.x and 64 or -64), world.LEVEL_H / 2 - 16)
  end
  local to = target - ship
  return length(to) > 4 and normalize(to) or vec2(0, 0)
end

local read_keys = controls.read

function controls.read()
  read_keys()  -- Escape still quits
  local top = states.top()
  if top ~= scene then
    scene, frame = top, 0
    visits[top] = (visits[top] or 0) + 1
  end
  frame = frame + 1
  local plan = PRESSES[scene] and PRESSES[scene][visits[scene]]
  local press = plan and plan[frame]
  controls.steer = vec2(0, 0)
  if scene == "play" then
    -- The first round harvests gems; the continued one shows the crashes.
    local first = visits.play == 1
    controls.steer = towards_nearest(first and world.gems or world.asteroids)
    if first and world.time >= PAUSE_AFTER_S then press = "pause" end
  end
  for _, name in ipairs(KEYS) do controls[name] = press == name end
end
