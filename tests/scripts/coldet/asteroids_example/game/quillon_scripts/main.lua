-- A small asteroid field on a torus, as a game would use a collision world:
-- rocks drift and wrap around the edges and bounce off each other, the ship
-- picks up the gems it touches and fires a laser (a segment cast) ahead of
-- it. Runs 240 frames without a window and prints what happened.

local WIDTH, HEIGHT = 640, 480
local CELL = 64                    -- the largest object (a rock of radius 30) fits a cell
local SHIP, ROCK = 1, 2            -- mask bits: what touches what
local world = coldet.init(CELL, WIDTH, HEIGHT)

local ship = coldet.new_circle(world, vec2(20, 240), 12, SHIP, {kind = "ship"})
for i = 0, 7 do
  local velocity = vec2(i % 2 == 0 and 3 or -2, (i % 3) - 1)
  coldet.new_circle(world, vec2(40 + i * 80, 60 + (i % 3) * 150), 20 + (i % 3) * 5,
                    SHIP + ROCK, {kind = "rock", id = i + 1, vel = velocity})
end
-- Gems lie on the ship's path (and one across the right edge).
for i = 1, 5 do
  local x = i * 120 - 20
  coldet.new_aabb(world, rect(x, 234, x + 12, 246), SHIP, {kind = "gem"})
end

local gems, ship_hits, bounces, laser = 0, 0, 0, {}

local function touching(a, b)
  local ka, kb = cdobj.userdata(a), cdobj.userdata(b)
  if ka.kind == "rock" and kb.kind == "rock" then
    ka.vel, kb.vel = kb.vel, ka.vel          -- a crude elastic bounce
    bounces = bounces + 1
    return
  end
  if kb.kind == "ship" then a, b, ka, kb = b, a, kb, ka end
  if ka.kind ~= "ship" then return end
  if kb.kind == "gem" then
    gems = gems + 1
    coldet.remove(world, b)                  -- safe inside the callback
  elseif kb.kind == "rock" then
    ship_hits = ship_hits + 1
  end
end

for frame = 1, 240 do
  -- Queue this frame's moves; process applies them and reports contacts.
  coldet.query_aabb(world, rect(0, 0, WIDTH, HEIGHT), ROCK, function(rock)
    cdobj.move(rock, cdobj.userdata(rock).vel)
  end)
  cdobj.move(ship, vec2(3, 0))
  coldet.process(world, touching)
  if frame % 60 == 0 then
    local from = cdobj.pos(ship)
    local hit, rock = coldet.cast_segment(world, from, from + vec2(0, -400), ROCK)
    laser[#laser + 1] = rock and ("rock " .. cdobj.userdata(rock).id) or "miss"
  end
end

local inside = true
coldet.query_aabb(world, rect(-1000, -1000, 1000, 1000), function(o)
  local p = cdobj.pos(o)
  local left = cdobj.is_circle(o) and p.x - cdobj.size(o) or p.x
  local top = cdobj.is_circle(o) and p.y - cdobj.size(o) or p.y
  inside = inside and left >= 0 and left < WIDTH and top >= 0 and top < HEIGHT
end)

print("gems\t" .. gems)
print("gems_left\t" .. coldet.query_aabb(world, rect(0, 0, WIDTH, HEIGHT), SHIP) - 9)
print("ship_x\t" .. cdobj.pos(ship).x)
print("ship_hits\t" .. ship_hits)
print("bounces\t" .. bounces)
print("laser\t" .. table.concat(laser, ","))
print("inside_base_period\t" .. tostring(inside))
coldet.close(world)
