-- Moss, step 7 of the guide (docs/guide.md): a title menu and saved data.
-- The title (Play, Sound, Quit) shows the best score; keyval keeps it and
-- the sound setting in moss.kvs between runs. Arrow keys run, Space jumps,
-- Escape goes back to the title.
local W, H = 320, 180
local VIEW = rect(0, 0, W, H)
local SIZE = vec2(20, 22)                       -- the hero's box, in map pixels
local GRAVITY, RUN, JUMP = 0.0012, 0.12, 0.42   -- pixels per ms (per ms)

local sans, map, music, jump_sound, walker

-- ---- the title ----

local title = {}

function title.render()
  local white = rgba(1, 1, 1, 1)
  video.draw_text_centered(sans, 3, "Moss", vec2(W / 2, 24), 2, white)
  video.draw_text_centered(sans, 3, string.format("Best: %d", keyval.get("best", 0)), vec2(W / 2, 48), white)
  if gui.button(vec2(96, 64), "Play") then states.replace("play") end
  keyval.set("sound", gui.switch(vec2(96, 92), "Sound"))
  title.quit = gui.button(vec2(96, 120), "Quit")
  return true
end

function title.update() return not title.quit and not key.down("escape") end

-- ---- a round ----

local play = {}
local pos, velocity, on_ground, facing
local world, hero_box, coins, score, playing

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

-- The level's objects as Tiled keeps them (tmx2btm wrote level_objects.mml).
local function field(node, name)
  for _, c in ipairs(node.childs or {}) do
    if c.name == name then return c end
  end
end

local function place_things()
  coins, score = {}, 0
  world = coldet.init(32)
  for _, o in ipairs(field(mml.read("level_objects.mml"), "objects").childs) do
    local at = vec2(tonumber(field(o, "x").value), tonumber(field(o, "y").value))
    if field(o, "type").value == "spawn" then
      pos = at
    else
      local value = tonumber(field(field(field(o, "properties"), "property"), "value").value)
      local coin = {at = at, value = value}
      coin.obj = coldet.new_circle(world, at, 6, -1, coin)
      coins[coin] = true
    end
  end
  hero_box = coldet.new_aabb(world, box(pos))
end

function play.enter()
  velocity, on_ground, facing = vec2(0, 0), false, 1
  place_things()
  if keyval.get("sound", true) then playing = sound.play(music, true) end
end

function play.leave()
  if playing then sound.stop(playing) end
  playing = nil
  coldet.close(world)
  keyval.set("best", math.max(keyval.get("best", 0), score))
end

function play.update()
  if key.down("escape") or next(coins) == nil then
    states.replace("title")
    return true
  end
  local dt = time.dt()
  velocity.x = 0
  if key.pressed("left") then velocity.x, facing = -RUN, -1 end
  if key.pressed("right") then velocity.x, facing = RUN, 1 end
  if on_ground and (key.down("space") or key.down("up")) then
    velocity.y = -JUMP
    if playing then sound.play(jump_sound) end
  end
  velocity.y = velocity.y + GRAVITY * dt
  local stopped = move(velocity * dt)
  on_ground = stopped and velocity.y > 0
  if stopped then velocity.y = 0 end
  -- The hero's box in the collision world meets the coins.
  cdobj.set_pos(hero_box, pos)
  coldet.process(world, function(a, b)
    local coin = cdobj.userdata(a) or cdobj.userdata(b)
    if coin and coins[coin] then
      coins[coin] = nil
      score = score + coin.value
      mfx.trigger("pickup", tilemap.world2screen(map, VIEW, coin.at))
      coldet.remove(world, coin.obj)
    end
  end)
  local centre = pos + SIZE / 2
  tilemap.set_camera(map, vec2(clamp(W / 2, 48 * 16 - W / 2, centre.x), clamp(H / 2, 12 * 16 - H / 2, centre.y)))
  return true
end

function play.render()
  tilemap.render(map, VIEW, time.ms())
  for coin in pairs(coins) do
    sprsheet.draw_centered("coin", 1, tilemap.world2screen(map, VIEW, coin.at))
  end
  local feet = tilemap.world2screen(map, VIEW, pos + vec2(SIZE.x / 2, SIZE.y))
  if velocity.x ~= 0 then
    anim.draw(walker, "walk", 2, feet - vec2(0, 16), {scale_x = facing})
  else
    sprsheet.draw_centered("stand", 2, feet, {scale_x = facing})
  end
  video.draw_text(sans, 3, string.format("Coins: %d", score), vec2(6, 4), rgba(1, 1, 1, 1))
  return true
end

-- ---- every frame, whichever state is on top ----

states.prerender_callback(function()
  sound.update()
  mfx.update()
  particles.update()
  particles.draw()
end)

function game_init()
  video.init_ex(960, 540, W, H, "Moss", false)
  video.clear_color(rgba(0.55, 0.75, 0.95, 1))
  sans = font.load("fonts/dejavu_sans_16.bft")
  keyval.init("moss.kvs")
  sound.init()
  particles.init("", 4)
  mfx.init("mfx.mml")
  sprsheet.init("sheet.mml")
  anim.init("anims.mml")
  walker = anim.new("walk")
  map = tilemap.load("level.btm")
  music = sound.load_stream("music.ogg")
  jump_sound = sound.load_sample("jump.wav")
  gui.init(gui.default_style(""))
  gui.switch_set_state(vec2(96, 92), keyval.get("sound", true))
  states.register("title", title)
  states.register("play", play)
  states.push("title")
end

function game_close()
  gui.close()
  sound.free(jump_sound)
  sound.free(music)
  tilemap.free(map)
  anim.close()
  sprsheet.close()
  mfx.close()
  particles.close()
  sound.close()
  keyval.close()
  font.free(sans)
  video.close()
end
