-- Spritemark, the engine's game: the four scenes of love/main.lua drawn from
-- Lua with video.draw_rect. Usage: trevan <output file> [scene letters]
-- [sizes, comma separated]; writes lines "<scene> <N> <ms per frame>".
--
-- The work of a frame is timed without the 16 ms pacing: video.present()
-- pumps events and paces first, stamping the frame just before it draws, so
-- the work is the queueing before the call plus what follows the stamp.

local SIZES = {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}
local GIVE_UP_MS = 400

local function places()
  local state = 1
  return function(range)
    state = state * 16807 % 2147483647
    return state / 2147483647 * range
  end
end

local textures, tiny

local function scene(kind, n)
  local rng = places()
  local size = kind == "d" and 4 or 32
  local pos, texs, dxs, dys = {}, {}, {}, {}
  for i = 1, n do
    local x = rng(800 - size)
    pos[i] = {x, rng(600 - size)}
    local j = i - 1
    texs[i] = kind == "d" and tiny or kind == "b" and textures[j % 4 + 1] or textures[1]
    dxs[i], dys[i] = (j % 7) - 3, (j % 5) - 2
  end
  local draw = video.draw_rect
  return function()
    if kind == "c" then
      for i = 1, n do
        local p = pos[i]
        local x, y = p[1] + dxs[i], p[2] + dys[i]
        if x < 0 or x > 768 then dxs[i] = -dxs[i] end
        if y < 0 or y > 568 then dys[i] = -dys[i] end
        p[1], p[2] = x, y
      end
    end
    for i = 1, n do
      draw(texs[i], 0, pos[i])
    end
  end
end

local clock = time.ms_current

-- Milliseconds of work in one frame.
local function frame(draw_sprites)
  local start = clock()
  draw_sprites()
  local queued = clock()
  video.present()
  return (queued - start) + (clock() - time.ms())
end

local function measure(draw_sprites)
  for _ = 1, 3 do frame(draw_sprites) end
  local frames, work, start = 0, 0, clock()
  repeat
    work = work + frame(draw_sprites)
    frames = frames + 1
  until frames >= 10 and clock() - start >= 300
  return work / frames
end

function game_init()
  local out_path = argv[2]
  local kinds = argv[3] or "abcd"
  local sizes = SIZES
  if argv[4] then
    sizes = {}
    for n in argv[4]:gmatch("%d+") do sizes[#sizes + 1] = tonumber(n) end
  end
  video.init(800, 600, "spritemark")
  video.clear_color(rgba(0, 0, 0, 1))
  textures = {}
  for i = 1, 4 do textures[i] = tex.load("sprite" .. i .. ".png") end
  tiny = tex.load("tiny.png")

  local out = assert(io.open(out_path, "w"))
  for kind in kinds:gmatch(".") do
    for _, n in ipairs(sizes) do
      local ms = measure(scene(kind, n))
      out:write(string.format("%s %d %.4f\n", kind, n, ms))
      out:flush()
      collectgarbage()
      if ms > GIVE_UP_MS then break end
    end
  end
  out:close()

  for i = 1, 4 do tex.free(textures[i]) end
  tex.free(tiny)
  video.close()
end
