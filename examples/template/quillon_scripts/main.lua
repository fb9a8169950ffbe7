-- A new game made from the template: a window, a sprite moved by the arrow
-- keys, a line of text. Run it from this folder:
--
--     /path/to/trevan            (or: trevan, after cmake --install)
--
-- Where to read on, in the engine's files:
--   README.md, "A game folder"   what trevan reads here and writes here
--   docs/api/                    every table used below, a page each:
--                                states, time, tex, font, video, input
--   docs/guide.md                one game built in eight runnable steps
--   examples/                    small games, one idea each (input, sprites,
--                                a Tiled level, sound, particles, a menu,
--                                collision, HTTP, translations)
--   examples/demo                a whole game using every module

local W, H = 800, 600
local SPEED = 240                 -- pixels per second
local frame_limit = nil           -- "-autoquit N" ends the game after N frames

for i, a in ipairs(argv) do
  if a == "-autoquit" then frame_limit = tonumber(argv[i + 1]) end
end

local star, sans                  -- a texture and a font
local pos = vec2(W / 2, H / 2)    -- where the star is
local frames = 0

-- The game is a state (see docs/api/04-states.md): update() moves things
-- and returns true to keep going, render() draws the frame.
local play = {}

function play.update()
  frames = frames + 1
  if key.down(key.quit) or (frame_limit and frames >= frame_limit) then return false end
  local step = SPEED * time.dt() / 1000
  if key.pressed(key._left) then pos.x = pos.x - step end
  if key.pressed(key._right) then pos.x = pos.x + step end
  if key.pressed(key._up) then pos.y = pos.y - step end
  if key.pressed(key._down) then pos.y = pos.y + step end
  pos = vec2(clamp(0, W, pos.x), clamp(0, H, pos.y))
  return true
end

function play.render(t)
  -- Layer 1 is drawn over layer 0; rotation in radians, then scale.
  video.draw_rect_centered(star, 0, pos, time.s(), 1.5)
  video.draw_text(sans, 1, "Arrow keys move the star, Escape quits", vec2(16, 16), rgba(1, 1, 1, 1))
  return true
end

-- game_init runs once the script has loaded: open the window, load what
-- the game draws, and push the first state.
function game_init()
  video.init(W, H, "My trevan game")
  video.clear_color(rgba(0.05, 0.07, 0.15, 1))
  star = tex.load("sprites/star.png")
  sans = font.load("fonts/dejavu_sans_16.bft")
  states.register("play", play)
  states.push("play")
  log.info("template: started")
end

-- game_close runs after the last frame: free what game_init made.
function game_close()
  font.free(sans)
  tex.free(star)
  video.close()
  log.info("template: closed")
end
