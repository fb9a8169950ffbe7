-- The playing field: a level wider than the screen that the camera scrolls
-- along, the ship, the gems it harvests and the asteroids it dodges.
local look = require("look")

local W, H = look.W, look.H
local spr = look.spr

local world = {
  LEVEL_W = 1920, LEVEL_H = 608,
  SHIELDS = 3,
}

-- A round lasts this long; the autoplay plays a shorter one.
local ROUND_S, AUTOPLAY_ROUND_S = 60, 8
local GEMS, ASTEROIDS = 7, 6

local function random_place(margin)
  return vec2(rand.float(margin, world.LEVEL_W - margin), rand.float(margin + 40, world.LEVEL_H - margin))
end

local function new_gem()
  return {pos = random_place(60), phase = rand.float(0, 6.28)}
end

local function new_asteroid()
  local pos = random_place(80)
  -- Never on top of the ship at the start of a round.
  if world.ship and length(pos - world.ship) < 250 then pos.x = (pos.x + world.LEVEL_W / 2) % world.LEVEL_W end
  return {pos = pos, vel = vec2(rand.float(-60, 60), rand.float(-40, 40)), spin = rand.float(-2, 2),
          angle = 0, size = rand.float(1.6, 2.6)}
end

function world.init(autoplay)
  world.round_s = autoplay and AUTOPLAY_ROUND_S or ROUND_S
  world.engine = anim.new("ship")
  world.stars = {}
  for i = 1, 60 do
    world.stars[i] = {pos = vec2(rand.float(0, W), rand.float(0, H)), size = rand.float(0.15, 0.6),
                      depth = rand.float(0.1, 0.5), hue = rand.float(0.5, 0.75), phase = rand.float(0, 6.28)}
  end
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
  world.gems = {}
  for i = 1, GEMS do world.gems[i] = new_gem() end
  world.asteroids = {}
  for i = 1, ASTEROIDS do world.asteroids[i] = new_asteroid() end
  world.sparks = {}
  world.shake = 0
  world.hurt = 0
  world.cam = vec2(0, 0)
  world.follow()
end

function world.time_left()
  return math.max(0, world.round_s - world.time)
end

-- The camera keeps the ship in the middle, within the level.
function world.follow()
  world.cam = vec2(clamp(0, world.LEVEL_W - W, world.ship.x - W / 2), clamp(0, world.LEVEL_H - H, world.ship.y - H / 2))
end

local function sparkle(at, colour, count, speed)
  for i = 1, count do
    local a = i / count * 6.28
    world.sparks[#world.sparks + 1] = {pos = vec2(at.x, at.y), vel = vec2(math.cos(a), math.sin(a)) * speed,
                                       life = 0.5, colour = colour}
  end
end

-- Steering from the keyboard, or in autoplay towards the nearest gem
-- ("gems") or, to show the crashes, the nearest asteroid ("asteroids").
local function steering(autoplay)
  local dir = vec2(0, 0)
  if autoplay then
    local target, best_d = nil, 1e9
    for _, thing in ipairs(autoplay == "asteroids" and world.asteroids or world.gems) do
      local d = length_sq(thing.pos - world.ship)
      if d < best_d then target, best_d = thing.pos, d end
    end
    if target then
      local to = target - world.ship
      if length(to) > 4 then dir = normalize(to) end
    end
    return dir
  end
  if key.pressed(key._left) then dir.x = dir.x - 1 end
  if key.pressed(key._right) then dir.x = dir.x + 1 end
  if key.pressed(key._up) then dir.y = dir.y - 1 end
  if key.pressed(key._down) then dir.y = dir.y + 1 end
  return dir
end

local function move_ship(dir, dt)
  world.vel = world.vel + dir * (1400 * dt)
  world.vel = world.vel * 0.9
  local s = world.ship + world.vel * dt
  world.ship = vec2(clamp(20, world.LEVEL_W - 20, s.x), clamp(20, world.LEVEL_H - 20, s.y))
end

local function collect(i, g, events)
  sparkle(g.pos, rgba(1, 0.9, 0.4, 1), 12, 140)
  world.score = world.score + 10
  world.shake = 0.25
  world.gems[i] = new_gem()
  events.gem = g.pos
end

local function hit(a, events)
  world.shields = world.shields - 1
  world.hurt = 1
  world.shake = 0.5
  sparkle(world.ship, rgba(1, 0.4, 0.2, 1), 16, 200)
  -- The asteroid bounces off.
  a.vel = normalize(a.pos - world.ship) * 120
  events.hit = world.ship
  if world.shields <= 0 then
    world.over = true
    events.explosion = world.ship
  end
end

-- One step of the round, steered by the keys or by the autoplay (nil,
-- "gems" or "asteroids"); returns what happened (gem, hit, explosion: the
-- places, thrust: true while the engine burns) for sounds and effects.
function world.update(dt, autoplay)
  local events = {}
  world.time = world.time + dt
  local dir = steering(autoplay)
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

  for i, g in ipairs(world.gems) do
    if length(g.pos - world.ship) < 26 then collect(i, g, events) end
  end
  for _, a in ipairs(world.asteroids) do
    a.pos = a.pos + a.vel * dt
    a.angle = a.angle + a.spin * dt
    if a.pos.x < 30 or a.pos.x > world.LEVEL_W - 30 then a.vel.x = -a.vel.x end
    if a.pos.y < 30 or a.pos.y > world.LEVEL_H - 30 then a.vel.y = -a.vel.y end
    if world.hurt <= 0 and length(a.pos - world.ship) < 12 + 9 * a.size then hit(a, events) end
  end
  if world.time_left() <= 0 then world.over = true end

  local alive = {}
  for _, sp in ipairs(world.sparks) do
    sp.life = sp.life - dt
    sp.pos = sp.pos + sp.vel * dt
    if sp.life > 0 then alive[#alive + 1] = sp end
  end
  world.sparks = alive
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
  world.gems = {}
  for k = 1, take() do world.gems[k] = {pos = vec2(take(), take()), phase = rand.float(0, 6.28)} end
  world.asteroids = {}
  for k = 1, take() do
    world.asteroids[k] = {pos = vec2(take(), take()), vel = vec2(take(), take()), size = take(),
                          spin = rand.float(-2, 2), angle = 0}
  end
  world.follow()
end

-- ---- drawing ----

-- A short shake of the world layers after a catch or a hit, through layer
-- transforms.
local shake_matrix = {1, 0, 0, 0, 1, 0}
function world.apply_shake()
  if world.shake > 0 then
    local k = world.shake * 16
    shake_matrix[3] = math.sin(world.time * 90) * k
    shake_matrix[6] = math.cos(world.time * 70) * k
    for _, layer in ipairs(look.WORLD_LAYERS) do video.set_transform(layer, shake_matrix) end
  else
    for _, layer in ipairs(look.WORLD_LAYERS) do video.set_transform(layer, nil) end
  end
end

-- The starry background, scrolled by a fraction of the camera (parallax).
function world.draw_space(scroll_x, oy, t)
  local size = 256
  local off = -(scroll_x * 0.2) % size
  for y = 0, H + size, size do
    for x = off - size, W, size do
      sprsheet.draw(spr.space, look.L_SPACE, rect(x, y + oy, x + size, y + oy + size))
    end
  end
  for _, star in ipairs(world.stars) do
    local twinkle = 0.6 + 0.4 * math.sin(t * 3 + star.phase)
    local colour = to_rgba(hsva(star.hue, 0.5, twinkle, 1))
    local x = (star.pos.x - scroll_x * star.depth) % W
    sprsheet.draw_centered(spr.glow, look.L_STARS, vec2(x, star.pos.y + oy), 0, star.size, colour)
  end
end

-- The round as seen by the camera, moved down by oy (transitions).
function world.draw(oy)
  local cam = world.cam
  local function at(p, dx, dy) return vec2(p.x - cam.x + (dx or 0), p.y - cam.y + oy + (dy or 0)) end
  world.draw_space(cam.x, oy - cam.y, world.time)

  for _, g in ipairs(world.gems) do
    local p = at(g.pos, 0, math.sin(world.time * 4 + g.phase) * 3)
    sprsheet.draw_centered(spr.shadow, look.L_SHADOW, vec2(p.x + 4, p.y + 8), 0, 0.8)
    sprsheet.draw_centered(spr.glow, look.L_STARS, p, 0, 1.3, rgba(0.6, 0.45, 0.1, 1))
    sprsheet.draw_centered(spr.gem, look.L_GEMS, p, math.sin(world.time * 2 + g.phase) * 0.3, 1.5)
  end
  for _, a in ipairs(world.asteroids) do
    local p = at(a.pos)
    sprsheet.draw_centered(spr.shadow, look.L_SHADOW, vec2(p.x + 8, p.y + 12), 0, a.size * 0.9)
    sprsheet.draw_centered(spr.glow, look.L_GEMS, p, a.angle, a.size * 0.75, rgba(0.45, 0.38, 0.34, 1))
    sprsheet.draw_centered(spr.glow, look.L_STARS, p, 0, a.size * 0.6, rgba(0.25, 0.1, 0.05, 1))
  end

  local ship = at(world.ship)
  local tilt = clamp(-0.5, 0.5, world.vel.x / 600)
  local thrust = 0.5 + math.min(1, length(world.vel) / 300)
  local flicker = 0.85 + 0.15 * math.sin(world.time * 50)
  sprsheet.draw_centered(spr.shadow, look.L_SHADOW, vec2(ship.x + 10, ship.y + 18), tilt, 1.4)
  sprsheet.draw_centered(spr.glow, look.L_FLAME, ship + rotate(vec2(0, 26), tilt), 0, thrust * flicker,
                         rgba(1, 0.5, 0.15, 1))
  -- Blinking red for a moment after a hit.
  local tint = (world.hurt > 0 and math.floor(world.time * 12) % 2 == 0) and rgba(1, 0.3, 0.3, 1) or rgba(1, 1, 1, 1)
  -- The frame the play scene chose last: it stands still under the pause.
  sprsheet.draw_anim_centered(spr.ship, world.ship_frame, look.L_SHIP, ship, tilt, 1.5, tint)

  for _, sp in ipairs(world.sparks) do
    sprsheet.draw_centered(spr.glow, look.L_SPARKS, at(sp.pos), 0, sp.life, sp.colour)
  end
  sprsheet.draw(spr.vignette, look.L_VIGNETTE, rect(0, 0, W, H))
end

return world
