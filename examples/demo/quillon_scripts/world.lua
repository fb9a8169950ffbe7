-- The playing field: a level made in Tiled (levels/station.tmx, converted
-- to levels/station.btm) drawn by the tilemap module and scrolled by its
-- camera; the ship bumps into its solid tiles. The ship, the gems and the
-- asteroids are circles in a coldet world, which reports their contacts.
local look = require("look")

local W, H = look.W, look.H
local spr = look.spr

local world = {
  SHIELDS = 3,
  round_s = 60,  -- how long a round lasts, in seconds
}

local ASTEROIDS = 6
local SHIP_R, GEM_R = 12, 14
-- coldet: things meet when their masks share a bit; asteroids bump into
-- each other, gems meet only the ship.
local SHIP_MASK, GEM_MASK, ROCK_MASK = 3, 1, 2
local CELL = 64   -- no object is wider than a cell
local VIEW = rect(0, 0, W, H)

local places = {}   -- where gems appear: the level's objects
local cd            -- the coldet world of the round

local function free_at(pos, r)
  return not tilemap.collide(world.map, rect(pos.x - r, pos.y - r, pos.x + r, pos.y + r))
end

-- A place away from the walls (and from the ship).
local function random_place(r)
  for _ = 1, 50 do
    local p = vec2(rand.float(r, world.LEVEL_W - r), rand.float(r, world.LEVEL_H - r))
    if free_at(p, r + 8) and (not world.ship or length(p - world.ship) > 250) then return p end
  end
  return vec2(world.LEVEL_W / 2, world.LEVEL_H / 2)
end

local function add_gem(pos)
  local g = {kind = "gem", pos = pos, phase = rand.float(0, 6.28)}
  g.obj = coldet.new_circle(cd, pos, GEM_R, GEM_MASK, g)
  world.gems[#world.gems + 1] = g
end

local function add_asteroid(pos, vel, size)
  local a = {kind = "rock", pos = pos, vel = vel, size = size, spin = rand.float(-2, 2), angle = 0}
  a.obj = coldet.new_circle(cd, pos, 9 * size, ROCK_MASK, a)
  world.asteroids[#world.asteroids + 1] = a
end

-- A fresh coldet world holding the ship; gems and asteroids join it.
local function new_collision_world()
  if cd then coldet.close(cd) end
  cd = coldet.init(CELL)
  world.gems, world.asteroids = {}, {}
  world.ship_obj = coldet.new_circle(cd, world.ship, SHIP_R, SHIP_MASK, {kind = "ship"})
end

function world.init()
  world.map = tilemap.load("levels/station.btm")  -- the level
  -- The camera starts at the map's centre: the map is twice that.
  local centre = tilemap.camera(world.map)
  world.LEVEL_W, world.LEVEL_H = centre.x * 2, centre.y * 2
  for _, o in ipairs(tilemap.objects(world.map)) do places[#places + 1] = o.pos end
  log.info(string.format("demo: level levels/station.btm, %dx%d pixels, %d gem places", world.LEVEL_W,
                         world.LEVEL_H, #places))
  world.engine = anim.new("ship")
  world.clock = 0
  world.stars = {}
  for i = 1, 60 do
    world.stars[i] = {pos = vec2(rand.float(0, W), rand.float(0, H)), size = rand.float(0.15, 0.6),
                      depth = rand.float(0.1, 0.5), hue = rand.float(0.5, 0.75), phase = rand.float(0, 6.28)}
  end
end

function world.close()
  if cd then coldet.close(cd) end
  cd = nil
  tilemap.free(world.map)
end

function world.reset()
  world.ship = vec2(200, world.LEVEL_H / 2)
  world.vel = vec2(0, 0)
  world.thrusting = false
  anim.play(world.engine, "idle")
  world.ship_frame = anim.frame(world.engine)
  world.score = 0
  world.time = 0
  world.shields = world.SHIELDS
  world.over = false
  new_collision_world()
  for _, p in ipairs(places) do add_gem(p) end
  for _ = 1, ASTEROIDS do
    add_asteroid(random_place(24), vec2(rand.float(-60, 60), rand.float(-40, 40)), rand.float(1.6, 2.6))
  end
  world.shake = 0
  world.hurt = 0
  world.follow()
end

function world.time_left()
  return math.max(0, world.round_s - world.time)
end

-- The camera keeps the ship in the middle, within the level.
function world.follow()
  world.cam = vec2(clamp(0, world.LEVEL_W - W, world.ship.x - W / 2), clamp(0, world.LEVEL_H - H, world.ship.y - H / 2))
  tilemap.set_camera(world.map, vec2(world.cam.x + W / 2, world.cam.y + H / 2))
end

-- The ship slides along the walls: each axis goes as far as the tilemap
-- lets it, and speed into a wall is lost.
local function move_ship(dir, dt)
  world.vel = (world.vel + dir * (1400 * dt)) * 0.9
  local step = world.vel * dt
  for _, axis in ipairs({"x", "y"}) do
    local s = world.ship
    local box = rect(s.x - SHIP_R, s.y - SHIP_R, s.x + SHIP_R, s.y + SHIP_R)
    local want = axis == "x" and vec2(step.x, 0) or vec2(0, step.y)
    local got = tilemap.collide_swept(world.map, box, want)
    if math.abs(got[axis] - want[axis]) > 0.01 then world.vel[axis] = 0 end
    world.ship = vec2(s.x + got.x, s.y + got.y)
  end
  cdobj.set_pos(world.ship_obj, world.ship)
end

local function move_asteroid(a, dt)
  a.angle = a.angle + a.spin * dt
  local r = 9 * a.size
  local next_x = vec2(a.pos.x + a.vel.x * dt, a.pos.y)
  if free_at(next_x, r) then a.pos = next_x else a.vel.x = -a.vel.x end
  local next_y = vec2(a.pos.x, a.pos.y + a.vel.y * dt)
  if free_at(next_y, r) then a.pos = next_y else a.vel.y = -a.vel.y end
  cdobj.set_pos(a.obj, a.pos)
end

local function collect(g, events)
  world.score = world.score + 10
  world.shake = 0.25
  events.gem = vec2(g.pos.x, g.pos.y)
  -- The gem comes back at another of the level's places.
  g.pos = places[rand.int(1, #places + 1)]
  if length(g.pos - world.ship) < 100 then g.pos = random_place(GEM_R) end
  cdobj.set_pos(g.obj, g.pos)
end

local function hit(a, events)
  world.shields = world.shields - 1
  world.hurt = 1
  world.shake = 0.5
  a.vel = normalize(a.pos - world.ship) * 120   -- the asteroid bounces off
  events.hit = world.ship
  if world.shields <= 0 then
    world.over = true
    events.explosion = world.ship
  end
end

local function bounce(a, b)
  local away = normalize(a.pos - b.pos)
  if dot(a.vel - b.vel, away) < 0 then
    a.vel, b.vel = b.vel, a.vel
  end
end

-- One step of the round, the ship steered in the direction dir (0, 0:
-- coasting); returns what happened (gem, hit, explosion: the places,
-- thrust: true while the engine burns) for sounds and effects.
function world.update(dt, dir)
  local events = {}
  world.time = world.time + dt
  -- The engine's flame follows the steering: it ignites into full thrust
  -- and dies down to idling when the ship coasts.
  local thrusting = dir.x ~= 0 or dir.y ~= 0
  if thrusting ~= world.thrusting then
    world.thrusting = thrusting
    anim.play(world.engine, thrusting and "ignite" or "cutoff")
  end
  events.thrust = thrusting
  move_ship(dir, dt)
  world.ship_frame = anim.frame(world.engine)
  for _, a in ipairs(world.asteroids) do move_asteroid(a, dt) end

  -- Contacts come from coldet; they are acted on once it has returned.
  local pairs_met = {}
  coldet.process(cd, function(o1, o2)
    pairs_met[#pairs_met + 1] = {cdobj.userdata(o1), cdobj.userdata(o2)}
  end)
  for _, p in ipairs(pairs_met) do
    local a, b = p[1], p[2]
    if b.kind == "ship" then a, b = b, a end
    if a.kind == "ship" and b.kind == "gem" then
      collect(b, events)
    elseif a.kind == "ship" and b.kind == "rock" and world.hurt <= 0 and not world.over then
      hit(b, events)
    elseif a.kind == "rock" and b.kind == "rock" then
      bounce(a, b)
    end
  end
  if world.time_left() <= 0 then world.over = true end

  -- The effects' particles live in the round's time: they stand still
  -- under the pause.
  world.clock = world.clock + dt
  particles.update(world.clock)
  world.shake = math.max(0, world.shake - dt)
  world.hurt = math.max(0, world.hurt - dt)
  world.follow()
  return events
end

-- The saved round, as numbers separated by spaces.
function world.save()
  local out = {world.score, world.time, world.shields, world.ship.x, world.ship.y, world.vel.x, world.vel.y,
               #world.gems}
  for _, g in ipairs(world.gems) do out[#out + 1] = g.pos.x; out[#out + 1] = g.pos.y end
  out[#out + 1] = #world.asteroids
  for _, a in ipairs(world.asteroids) do
    for _, v in ipairs({a.pos.x, a.pos.y, a.vel.x, a.vel.y, a.size}) do out[#out + 1] = v end
  end
  return table.concat(out, " ")
end

function world.load(data)
  local n = {}
  for v in data:gmatch("%S+") do n[#n + 1] = tonumber(v) end
  local i = 0
  local function take() i = i + 1; return n[i] or 0 end
  world.reset()
  world.score, world.time, world.shields = take(), take(), take()
  world.ship = vec2(take(), take())
  world.vel = vec2(take(), take())
  new_collision_world()
  for _ = 1, take() do add_gem(vec2(take(), take())) end
  for _ = 1, take() do add_asteroid(vec2(take(), take()), vec2(take(), take()), take()) end
  world.follow()
end

-- ---- drawing ----

-- The tilemap's layers move with the transitions (oy) and shake after a
-- catch or a hit, through layer transforms; the other layers of the round
-- only shake (their positions already hold oy).
local map_matrix, shake_matrix, particle_matrix = {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}
local function transforms(oy)
  local sx, sy = 0, 0
  if world.shake > 0 then
    local k = world.shake * 16
    sx, sy = math.sin(world.time * 90) * k, math.cos(world.time * 70) * k
  end
  map_matrix[3], map_matrix[6] = sx, sy + oy
  shake_matrix[3], shake_matrix[6] = sx, sy
  for _, layer in ipairs(look.MAP_LAYERS) do video.set_transform(layer, map_matrix) end
  for _, layer in ipairs(look.WORLD_LAYERS) do video.set_transform(layer, shake_matrix) end
  -- Particles are spawned at places of the level: the camera moves them.
  particle_matrix[3], particle_matrix[6] = sx - world.cam.x, sy + oy - world.cam.y
  video.set_transform(look.L_SPARKS, particle_matrix)
end

-- The starry sky, scrolled by a fraction of the camera (parallax). It
-- covers one screen exactly (the last row of tiles is cut), so that in a
-- transition the other scene shows beside it.
function world.draw_space(scroll_x, oy, t, layer)
  local tex, src = sprsheet.get(spr.space)
  local size = width(src)
  local off = -(scroll_x * 0.2) % size
  for y = 0, H - 1, size do
    local h = math.min(size, H - y)
    local part = rect(src.l, src.t, src.r, src.t + h)
    for x = off - size, W, size do
      video.draw_rect(tex, layer, part, rect(x, y + oy, x + size, y + oy + h))
    end
  end
  for _, star in ipairs(world.stars) do
    local twinkle = 0.6 + 0.4 * math.sin(t * 3 + star.phase)
    local colour = to_rgba(hsva(star.hue, 0.5, twinkle, 1))
    local x = (star.pos.x - scroll_x * star.depth) % W
    sprsheet.draw_centered(spr.glow, layer, vec2(x, star.pos.y + oy), 0, star.size, colour)
  end
end

-- The round as seen by the camera, moved down by oy (transitions).
function world.draw(oy)
  transforms(oy)
  local cam = world.cam
  local function at(p, dx, dy) return vec2(p.x - cam.x + (dx or 0), p.y - cam.y + oy + (dy or 0)) end
  world.draw_space(cam.x, 0, world.time, look.L_SPACE)
  tilemap.render(world.map, VIEW, time.ms())

  for _, g in ipairs(world.gems) do
    local p = at(g.pos, 0, math.sin(world.time * 4 + g.phase) * 3)
    sprsheet.draw_centered(spr.shadow, look.L_SHADOW, vec2(p.x + 4, p.y + 8), 0, 0.8)
    sprsheet.draw_centered(spr.glow, look.L_GLOW, p, 0, 1.3, rgba(0.6, 0.45, 0.1, 1))
    sprsheet.draw_centered(spr.gem, look.L_GEMS, p, math.sin(world.time * 2 + g.phase) * 0.3, 1.5)
  end
  for _, a in ipairs(world.asteroids) do
    local p = at(a.pos)
    sprsheet.draw_centered(spr.shadow, look.L_SHADOW, vec2(p.x + 8, p.y + 12), 0, a.size * 0.9)
    -- A rock of soft discs piled up, lit from the top left.
    for k = 0, 3 do
      local lit = vec2(math.cos(a.angle + k * 1.7), math.sin(a.angle + k * 1.7)) * (a.size * 2)
      sprsheet.draw_centered(spr.glow, look.L_GEMS, p + lit, 0, a.size * (0.7 - k * 0.08),
                             rgba(0.5 + k * 0.08, 0.4 + k * 0.06, 0.34 + k * 0.04, 1))
    end
    sprsheet.draw_centered(spr.glow, look.L_GLOW, p, 0, a.size * 0.6, rgba(0.25, 0.1, 0.05, 1))
  end

  local ship = at(world.ship)
  local tilt = clamp(-0.5, 0.5, world.vel.x / 600)
  local thrust = 0.5 + math.min(1, length(world.vel) / 300)
  local flicker = 0.85 + 0.15 * math.sin(world.time * 50)
  sprsheet.draw_centered(spr.shadow, look.L_SHADOW, vec2(ship.x + 10, ship.y + 18), tilt, 1.4)
  sprsheet.draw_centered(spr.glow, look.L_GLOW, ship + rotate(vec2(0, 26), tilt), 0, thrust * flicker,
                         rgba(1, 0.5, 0.15, 1))
  -- Blinking red for a moment after a hit.
  local tint = (world.hurt > 0 and math.floor(world.time * 12) % 2 == 0) and rgba(1, 0.3, 0.3, 1) or rgba(1, 1, 1, 1)
  -- The frame the play scene chose last: it stands still under the pause.
  sprsheet.draw_anim_centered(spr.ship, world.ship_frame, look.L_SHIP, ship, tilt, 1.5, tint)

  particles.draw()
  sprsheet.draw(spr.vignette, look.L_VIGNETTE, rect(0, 0, W, H))
end

return world
