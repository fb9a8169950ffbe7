-- The collision world: balls fly and bounce off the walls; balls that touch
-- light up (coldet.process reports each touching pair); the pointer's box
-- pushes them away. Escape quits.
local W, H = 320, 180
local R = 8
local world
local balls = {}                       -- {obj, vel, lit}
local pointer

local function bounce(b)
  local p = cdobj.pos(b.obj)
  if p.x < R or p.x > W - R then b.vel.x = -b.vel.x end
  if p.y < R or p.y > H - R then b.vel.y = -b.vel.y end
end

local play = {}

function play.update()
  if key.down("escape") then return false end
  cdobj.set_pos(pointer, mouse.pos() - vec2(12, 12))
  for _, b in ipairs(balls) do
    b.lit = false
    bounce(b)
    cdobj.move(b.obj, b.vel * (time.dt() / 1000))
  end
  -- Each touching pair once; the userdata given at creation tells whose it is.
  coldet.process(world, function(a, b)
    local ba, bb = cdobj.userdata(a), cdobj.userdata(b)
    if ba then ba.lit = true end
    if bb then bb.lit = true end
    if ba and not bb then ba.vel = normalize(cdobj.pos(a) - mouse.pos()) * 90 end
    if bb and not ba then bb.vel = normalize(cdobj.pos(b) - mouse.pos()) * 90 end
  end)
  return true
end

function play.render()
  for _, b in ipairs(balls) do
    local color = b.lit and rgba(1, 0.85, 0.3, 1) or rgba(0.4, 0.6, 1, 1)
    video.circle(0, "fill", cdobj.pos(b.obj), R, color)
  end
  local p = cdobj.pos(pointer)
  video.rectangle(1, "line", rect(p.x, p.y, p.x + 24, p.y + 24), rgba(1, 1, 1, 1), 2)
  return true
end

function game_init()
  video.init_ex(640, 360, W, H, "Collision", false)
  video.clear_color(rgba(0.08, 0.08, 0.1, 1))
  rand.seed(7)
  world = coldet.init(32)                -- cells at least as wide as anything in them
  for i = 1, 24 do
    local b = {vel = rotate(vec2(60, 0), rand.float(0, 6.283)), lit = false}
    b.obj = coldet.new_circle(world, vec2(rand.float(R, W - R), rand.float(R, H - R)), R, -1, b)
    balls[#balls + 1] = b
  end
  pointer = coldet.new_aabb(world, rect(0, 0, 24, 24))
  states.register("play", play)
  states.push("play")
end

function game_close()
  coldet.close(world)
  video.close()
end
