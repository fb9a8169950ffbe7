-- Spritemark, LOVE side: the same four scenes as bench_spritemark, timed over
-- whole frames (clear, draw, present) with vsync off and no frame limit.
-- Usage: love . <output file> [scene letters] [sizes, comma separated]
-- Writes lines "<scene> <N> <ms per frame>".

local SIZES = {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}
-- A scene stops growing once a frame takes this long: larger N only cost time.
local GIVE_UP_MS = 400

-- Park-Miller "minimal standard", as in the engine's version.
local function places()
  local state = 1
  return function(range)
    state = state * 16807 % 2147483647
    return state / 2147483647 * range
  end
end

local function solid(size, r, g, b)
  local data = love.image.newImageData(size, size)
  data:mapPixel(function() return r, g, b, 0.75 end)
  return love.graphics.newImage(data)
end

local textures, tiny

local function scene(kind, n)
  local rng = places()
  local size = kind == "d" and 4 or 32
  local xs, ys, texs, dxs, dys = {}, {}, {}, {}, {}
  for i = 1, n do
    xs[i] = rng(800 - size)
    ys[i] = rng(600 - size)
    local j = i - 1
    texs[i] = kind == "d" and tiny or kind == "b" and textures[j % 4 + 1] or textures[1]
    dxs[i], dys[i] = (j % 7) - 3, (j % 5) - 2
  end
  local draw = love.graphics.draw
  return function()
    if kind == "c" then
      for i = 1, n do
        local x, y = xs[i] + dxs[i], ys[i] + dys[i]
        if x < 0 or x > 768 then dxs[i] = -dxs[i] end
        if y < 0 or y > 568 then dys[i] = -dys[i] end
        xs[i], ys[i] = x, y
      end
    end
    for i = 1, n do
      draw(texs[i], xs[i], ys[i])
    end
  end
end

local function frame(draw_sprites)
  love.event.pump()
  for _ in love.event.poll() do end
  love.graphics.origin()
  love.graphics.clear(0, 0, 0, 1)
  draw_sprites()
  love.graphics.present()
end

-- Milliseconds per frame: at least 10 frames and 0.3 s after three warm-up
-- frames.
local function measure(draw_sprites)
  for _ = 1, 3 do frame(draw_sprites) end
  local frames, start = 0, love.timer.getTime()
  local elapsed = 0
  repeat
    frame(draw_sprites)
    frames = frames + 1
    elapsed = love.timer.getTime() - start
  until frames >= 10 and elapsed >= 0.3
  return elapsed * 1000 / frames
end

function love.run()
  local out_path = arg[2]
  local kinds = arg[3] or "abcd"
  local sizes = SIZES
  if arg[4] then
    sizes = {}
    for n in arg[4]:gmatch("%d+") do sizes[#sizes + 1] = tonumber(n) end
  end
  textures = {solid(32, 1, 1, 1), solid(32, 1, 0.75, 0.75), solid(32, 0.75, 1, 0.75), solid(32, 0.75, 0.75, 1)}
  tiny = solid(4, 1, 1, 1)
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
  return function() return 0 end
end
