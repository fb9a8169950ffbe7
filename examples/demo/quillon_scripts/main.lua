-- Star Harvest, the demo game: fly a ship with the arrow keys and collect
-- the gems drifting through space. Z starts, P pauses, Escape quits.
--
-- Command line: "-autoquit N" ends the game after N frames; "-autoplay"
-- lets the game play itself (the title moves on, the ship flies to the
-- nearest gem and pauses for a moment), for runs where no one is at the
-- keyboard.

local W, H = 800, 600

-- Layers, drawn in this order, and their blend modes.
local L_SPACE, L_STARS, L_SHADOW, L_GEMS, L_FLAME, L_SHIP = 0, 1, 2, 3, 4, 5
local L_SPARKS, L_VIGNETTE, L_DIM, L_TEXT = 6, 7, 8, 9
local WORLD_LAYERS = {L_SPACE, L_STARS, L_SHADOW, L_GEMS, L_FLAME, L_SHIP, L_SPARKS}

local function option(name)
  for i, a in ipairs(argv or {}) do
    if a == name then return true, argv[i + 1] end
  end
  return false
end

local autoplay = option("-autoplay")
local has_limit, limit = option("-autoquit")
local frame_limit = has_limit and tonumber(limit) or nil
if has_limit and not frame_limit then
  log.warning("demo: -autoquit wants a number of frames, got " .. tostring(limit))
end

local frames = 0
local gfx = {}   -- fonts
local spr = {}   -- sprite sheet handles, by image name
local sfx = {}   -- sounds
local best = 0

-- Every state's update starts here: false ends the game.
local function keep_running()
  frames = frames + 1
  sound.update()
  if key.down(key.quit) then
    log.info("demo: Escape pressed after " .. frames .. " frames")
    return false
  end
  if frame_limit and frames >= frame_limit then
    log.info("demo: " .. frames .. " frames, best score " .. best)
    return false
  end
  return true
end

-- ---- the world ----

local world = {}

local function new_gem()
  return {
    pos = vec2(rand.float(40, W - 40), rand.float(90, H - 40)),
    phase = rand.float(0, 6.28),
    drift = vec2(rand.float(-20, 20), rand.float(-20, 20)),
  }
end

local function reset_world()
  world.ship = vec2(W / 2, H - 120)
  world.vel = vec2(0, 0)
  world.thrusting = false
  anim.play(world.engine, "idle")
  world.ship_frame = anim.frame(world.engine)
  world.score = 0
  world.time = 0
  world.gems = {}
  for i = 1, 7 do world.gems[i] = new_gem() end
  world.sparks = {}
  world.shake = 0
  world.stars = {}
  for i = 1, 40 do
    world.stars[i] = {pos = vec2(rand.float(0, W), rand.float(0, H)), size = rand.float(0.15, 0.6),
                      speed = rand.float(8, 30), hue = rand.float(0.5, 0.75), phase = rand.float(0, 6.28)}
  end
end

local function sparkle(at)
  for i = 1, 12 do
    local a = i / 12 * 6.28
    world.sparks[#world.sparks + 1] = {pos = vec2(at.x, at.y), vel = vec2(math.cos(a), math.sin(a)) * 140,
                                       life = 0.5}
  end
end

-- Steering from the keyboard, or towards the nearest gem in autoplay.
local function steering()
  local dir = vec2(0, 0)
  if autoplay then
    local target, best_d = nil, 1e9
    for _, g in ipairs(world.gems) do
      local d = length_sq(g.pos - world.ship)
      if d < best_d then target, best_d = g.pos, d end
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

local function update_stars(dt)
  for _, star in ipairs(world.stars) do
    star.pos.y = star.pos.y + star.speed * dt
    if star.pos.y > H + 10 then star.pos = vec2(rand.float(0, W), -10) end
  end
end

local function update_world(dt)
  world.time = world.time + dt
  update_stars(dt)
  local dir = steering()
  -- The engine's flame follows the steering: it ignites into full thrust
  -- and dies down to idling when the ship coasts.
  local thrusting = dir.x ~= 0 or dir.y ~= 0
  if thrusting ~= world.thrusting then
    world.thrusting = thrusting
    anim.play(world.engine, thrusting and "ignite" or "cutoff")
  end
  world.vel = world.vel + dir * (1400 * dt)
  world.vel = world.vel * 0.9
  local s = world.ship + world.vel * dt
  world.ship = vec2(clamp(20, W - 20, s.x), clamp(70, H - 20, s.y))

  for i, g in ipairs(world.gems) do
    g.pos = g.pos + g.drift * dt
    if g.pos.x < 20 or g.pos.x > W - 20 then g.drift.x = -g.drift.x end
    if g.pos.y < 80 or g.pos.y > H - 20 then g.drift.y = -g.drift.y end
    if length(g.pos - world.ship) < 22 then
      sparkle(g.pos)
      sound.play(sfx.pickup)
      world.score = world.score + 10
      best = math.max(best, world.score)
      world.shake = 0.25
      world.gems[i] = new_gem()
    end
  end

  local alive = {}
  for _, sp in ipairs(world.sparks) do
    sp.life = sp.life - dt
    sp.pos = sp.pos + sp.vel * dt
    if sp.life > 0 then alive[#alive + 1] = sp end
  end
  world.sparks = alive
  world.shake = math.max(0, world.shake - dt)
end

-- A short shake of the world layers after a catch, through layer transforms.
local shake_matrix = {1, 0, 0, 0, 1, 0}
local function apply_shake()
  if world.shake > 0 then
    local k = world.shake * 16
    shake_matrix[3] = math.sin(world.time * 90) * k
    shake_matrix[6] = math.cos(world.time * 70) * k
    for _, layer in ipairs(WORLD_LAYERS) do video.set_transform(layer, shake_matrix) end
  else
    for _, layer in ipairs(WORLD_LAYERS) do video.set_transform(layer, nil) end
  end
end

local function draw_space(oy, scroll)
  local size = 256
  local off = (scroll or 0) % size
  for y = -size, H, size do
    for x = 0, W, size do
      sprsheet.draw(spr.space, L_SPACE, rect(x, y + off + oy, x + size, y + off + oy + size))
    end
  end
end

local function draw_stars(oy, t)
  for _, star in ipairs(world.stars) do
    local twinkle = 0.6 + 0.4 * math.sin(t * 3 + star.phase)
    local colour = to_rgba(hsva(star.hue, 0.5, twinkle, 1))
    sprsheet.draw_centered(spr.glow, L_STARS, vec2(star.pos.x, star.pos.y + oy), 0, star.size, colour)
  end
end

local function draw_world(oy)
  draw_space(oy, world.time * 12)
  draw_stars(oy, world.time)

  for _, g in ipairs(world.gems) do
    local bob = math.sin(world.time * 4 + g.phase) * 3
    local at = vec2(g.pos.x, g.pos.y + bob + oy)
    sprsheet.draw_centered(spr.shadow, L_SHADOW, vec2(at.x + 4, at.y + 8), 0, 0.8)
    sprsheet.draw_centered(spr.glow, L_STARS, at, 0, 1.3, rgba(0.6, 0.45, 0.1, 1))
    sprsheet.draw_centered(spr.gem, L_GEMS, at, math.sin(world.time * 2 + g.phase) * 0.3, 1.5)
  end

  local ship = vec2(world.ship.x, world.ship.y + oy)
  local tilt = clamp(-0.5, 0.5, world.vel.x / 600)
  local thrust = 0.5 + math.min(1, length(world.vel) / 300)
  local flicker = 0.85 + 0.15 * math.sin(world.time * 50)
  sprsheet.draw_centered(spr.shadow, L_SHADOW, vec2(ship.x + 10, ship.y + 18), tilt, 1.4)
  sprsheet.draw_centered(spr.glow, L_FLAME, ship + rotate(vec2(0, 26), tilt), 0, thrust * flicker,
                         rgba(1, 0.5, 0.15, 1))
  -- The frame the play state chose last: it stands still under the pause.
  sprsheet.draw_anim_centered(spr.ship, world.ship_frame, L_SHIP, ship, tilt, 1.5)

  for _, sp in ipairs(world.sparks) do
    sprsheet.draw_centered(spr.glow, L_SPARKS, vec2(sp.pos.x, sp.pos.y + oy), 0, sp.life,
                           rgba(1, 0.9, 0.4, 1))
  end
  sprsheet.draw(spr.vignette, L_VIGNETTE, rect(0, 0, W, H))
end

local function draw_hud(oy)
  video.draw_text(gfx.font, L_TEXT, "Score " .. world.score, vec2(16, 12 + oy), rgba(1, 1, 1, 1))
  video.draw_text(gfx.font, L_TEXT, string.format("Time %d", world.time), vec2(16, 32 + oy),
                  rgba(0.7, 0.8, 1, 1))
  local hint = "Arrows fly   P pause   Esc quit"
  local w = font.size(gfx.font, hint)
  video.draw_text(gfx.font, L_TEXT, hint, vec2(W - w - 16, 12 + oy), rgba(0.7, 0.8, 1, 0.8))
end

-- ---- states ----

-- During a transition the leaving state renders with t from 0 to 1 and the
-- arriving one with t - 1: both slide up together.
local function slide(t) return -t * H end

local title_frames = 0
local title_engine  -- the title's ship, at full thrust

states.register("title", {
  enter = function() title_frames = 0 end,
  update = function()
    if not keep_running() then return false end
    title_frames = title_frames + 1
    if key.down(key.a) or (autoplay and title_frames == 90) then
      reset_world()
      states.transition_len = 0.6
      states.replace("play")
    end
    update_stars(time.dt() / 1000)
    return true
  end,
  render = function(t)
    local oy = slide(t)
    local now = time.s()
    draw_space(oy, now * 12)
    draw_stars(oy, now)
    sprsheet.draw(spr.vignette, L_VIGNETTE, rect(0, 0, W, H))
    video.draw_text_centered(gfx.title, L_TEXT, "STAR HARVEST", vec2(W / 2 + 3, 173 + oy), 1.6,
                             rgba(0, 0, 0, 0.6))
    video.draw_text_centered(gfx.title, L_TEXT, "STAR HARVEST", vec2(W / 2, 170 + oy), 1.6,
                             to_rgba(hsva(0.12 + 0.04 * math.sin(now * 2), 0.7, 1, 1)))
    video.draw_text_rotated(gfx.font, L_TEXT, "a trevan demo", vec2(W / 2 + 150, 215 + oy), -0.12,
                            1.2, rgba(0.6, 0.9, 1, 1))
    sprsheet.draw_centered(spr.glow, L_FLAME, vec2(W / 2, 330 + oy), 0, 2.5, rgba(0.3, 0.5, 1, 1))
    anim.draw(title_engine, spr.ship, L_SHIP, vec2(W / 2, 320 + oy), math.sin(now * 1.5) * 0.3, 3)
    if math.floor(now * 2) % 2 == 0 then
      video.draw_text_centered(gfx.font, L_TEXT, "Press Z to start", vec2(W / 2, 440 + oy), 1.5,
                               rgba(1, 1, 1, 1))
    end
    video.draw_text_centered(gfx.font, L_TEXT, "Arrows fly the ship.  P pauses.  Escape quits.",
                             vec2(W / 2, 480 + oy), rgba(0.7, 0.8, 1, 1))
    if best > 0 then
      video.draw_text_centered(gfx.font, L_TEXT, "Best score " .. best, vec2(W / 2, 520 + oy),
                               rgba(1, 0.85, 0.3, 1))
    end
    return true
  end,
})

local play_frames = 0

states.register("play", {
  enter = function() play_frames = 0 end,
  update = function()
    if not keep_running() then return false end
    play_frames = play_frames + 1
    if key.down(key.pause) or (autoplay and play_frames == 200) then
      states.transition_len = 0
      states.push("pause")
      return true
    end
    update_world(time.dt() / 1000)
    world.ship_frame = anim.frame(world.engine)
    return true
  end,
  render = function(t)
    local oy = slide(t)
    apply_shake()
    draw_world(oy)
    draw_hud(oy)
    return true
  end,
})

local pause_frames = 0

states.register("pause", {
  enter = function()
    pause_frames = 0
    log.info(string.format("demo: paused with score %d, ship at %d %d", world.score, world.ship.x, world.ship.y))
  end,
  update = function()
    if not keep_running() then return false end
    pause_frames = pause_frames + 1
    if key.down(key.pause) or (autoplay and pause_frames == 60) then
      states.transition_len = 0
      states.pop()
    end
    return true
  end,
  render = function()
    -- The game stands still under a dimmed screen.
    draw_world(0)
    draw_hud(0)
    -- A white patch, tinted: a flat dimming factor.
    sprsheet.draw(spr.white, L_DIM, rect(0, 0, W, H), rgba(0.45, 0.45, 0.6, 1))
    video.draw_text_centered(gfx.title, L_TEXT, "PAUSED", vec2(W / 2, H / 2 - 20), rgba(1, 1, 1, 1))
    video.draw_text_centered(gfx.font, L_TEXT, "P to go on, Escape to quit", vec2(W / 2, H / 2 + 24),
                             rgba(0.8, 0.85, 1, 1))
    return true
  end,
})

function game_init()
  -- The music is a stream, looping for the whole game; effects are samples.
  -- Loaded before the window opens, so the window means the game is ready.
  sound.init()
  sfx.pickup = sound.load_sample("sounds/pickup.wav")
  sfx.music = sound.load_stream("sounds/music.ogg")
  sound.set_volume(sfx.music, 0.6)
  sound.play(sfx.music, true)
  video.init_ex(W, H, W, H, "Star Harvest - trevan demo", false)
  video.clear_color(rgba(0, 0, 0.05, 1))
  -- Every image is a rectangle of one atlas, named by the sprite sheet; the
  -- ship is an animation whose frames anims.mml plays.
  sprsheet.init("sprites/sheet.mml")
  for _, name in ipairs({"space", "ship", "gem", "glow", "shadow", "vignette", "white"}) do
    spr[name] = sprsheet.get_handle(name)
  end
  anim.init("sprites/anims.mml")
  world.engine = anim.new("ship")
  title_engine = anim.new("ship")
  anim.play(title_engine, "thrust")
  gfx.font = font.load("fonts/dejavu_sans_16.bft")
  gfx.title = font.load("fonts/dejavu_sans_bold_32.bft")
  video.set_blendmode(L_STARS, "add")
  video.set_blendmode(L_FLAME, "add")
  video.set_blendmode(L_SPARKS, "add")
  video.set_blendmode(L_SHADOW, "multiply")
  video.set_blendmode(L_VIGNETTE, "multiply")
  video.set_blendmode(L_DIM, "multiply")
  rand.seed(hash("star harvest"))
  reset_world()
  states.push("title")
  log.info("demo: started" .. (autoplay and " in autoplay" or "") ..
           (frame_limit and (", ending after " .. frame_limit .. " frames") or ""))
end

function game_close()
  font.free(gfx.font)
  font.free(gfx.title)
  anim.close()
  sprsheet.close()
  sound.free(sfx.pickup)
  sound.free(sfx.music)
  sound.close()
  video.close()
  log.info("demo: closed")
end
