-- Moss, step 4 of the guide: a level made in Tiled. level.tmx was converted
-- by tmx2btm into level.btm and its atlas level_0.png:
--   tmx2btm --collision-property solid level.tmx level.btm
-- The hero falls, runs and jumps among the tiles; the camera follows it.
-- Arrow keys run, Space jumps, Escape quits.
local W, H = 320, 180
local VIEW = rect(0, 0, W, H)
local SIZE = vec2(20, 22)                       -- the hero's box, in map pixels
local GRAVITY, RUN, JUMP = 0.0012, 0.12, 0.42   -- pixels per ms (per ms)
local map, walker
local pos, velocity, on_ground, facing = vec2(48, 96), vec2(0, 0), false, 1

local function box(p) return rect(p.x, p.y, p.x + SIZE.x, p.y + SIZE.y) end

-- Moves as far as the tiles let the box go, one axis at a time; true when a
-- tile stopped the fall or the jump (the engine computes in 32-bit floats:
-- compare with a margin).
local function move(offset)
  local free = tilemap.collide_swept(map, box(pos), vec2(offset.x, 0))
  pos = pos + vec2(free.x, 0)
  free = tilemap.collide_swept(map, box(pos), vec2(0, offset.y))
  pos = pos + vec2(0, free.y)
  return math.abs(free.y - offset.y) > 0.001
end

local play = {}

function play.update()
  if key.down("escape") then return false end
  local dt = time.dt()
  velocity.x = 0
  if key.pressed("left") then velocity.x, facing = -RUN, -1 end
  if key.pressed("right") then velocity.x, facing = RUN, 1 end
  if on_ground and (key.down("space") or key.down("up")) then velocity.y = -JUMP end
  velocity.y = velocity.y + GRAVITY * dt
  local stopped = move(velocity * dt)
  on_ground = stopped and velocity.y > 0
  if stopped then velocity.y = 0 end
  -- The camera looks at the hero, but never past the map's edges.
  local centre = pos + SIZE / 2
  tilemap.set_camera(map, vec2(clamp(W / 2, 48 * 16 - W / 2, centre.x), clamp(H / 2, 12 * 16 - H / 2, centre.y)))
  return true
end

function play.render()
  tilemap.render(map, VIEW, time.ms())
  local feet = tilemap.world2screen(map, VIEW, pos + vec2(SIZE.x / 2, SIZE.y))
  if velocity.x ~= 0 then
    anim.draw(walker, "walk", 2, feet - vec2(0, 16), {scale_x = facing})
  else
    sprsheet.draw_centered("stand", 2, feet, {scale_x = facing})
  end
  return true
end

function game_init()
  video.init_ex(960, 540, W, H, "Moss", false)
  video.clear_color(rgba(0.55, 0.75, 0.95, 1))
  sprsheet.init("sheet.mml")
  anim.init("anims.mml")
  walker = anim.new("walk")
  map = tilemap.load("level.btm")
  states.register("play", play)
  states.push("play")
end

function game_close()
  tilemap.free(map)
  anim.close()
  sprsheet.close()
  video.close()
end
