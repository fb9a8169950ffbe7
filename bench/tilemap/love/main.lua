-- Tilemap bench, LOVE side: the tiles bench_tilemap draws through its
-- 800x600 viewport (two layers of 16-pixel tiles from one 256x256 tileset,
-- camera centred on world point 512, 512), put in a SpriteBatch and drawn.
-- Usage: love . <output file>
-- Writes "rebuilt <ms>" (the batch refilled with the visible tiles every
-- frame, as a scrolling game does) and "static <ms>" (filled once).

local TILE, VW, VH, CX, CY = 16, 800, 600, 512, 512

-- The same tile values as bench/tilemap.cpp.
local function ground(x, y) return 1 + (bit.bxor(x * 7 + y * 13, x * y) % 200) end
local function decor(x, y)
  if (x * 31 + y * 17) % 11 == 0 then return 201 + (x + y) % 40 end
  return 0
end

local tileset, quads

local function make_tileset()
  local data = love.image.newImageData(256, 256)
  data:mapPixel(function(x, y)
    local t = math.floor(y / TILE) * 16 + math.floor(x / TILE)
    return (t % 16) / 15, math.floor(t / 16) / 15, 0.5, 1
  end)
  tileset = love.graphics.newImage(data)
  quads = {}
  for t = 0, 255 do
    quads[t] = love.graphics.newQuad((t % 16) * TILE, math.floor(t / 16) * TILE, TILE, TILE, 256, 256)
  end
end

local batch

local function fill()
  batch:clear()
  local x0, x1 = math.floor((CX - VW / 2) / TILE), math.floor((CX + VW / 2) / TILE)
  local y0, y1 = math.floor((CY - VH / 2) / TILE), math.floor((CY + VH / 2) / TILE)
  local ox, oy = VW / 2 - CX, VH / 2 - CY
  for y = y0, y1 do
    for x = x0, x1 do
      batch:add(quads[ground(x, y)], x * TILE + ox, y * TILE + oy)
      local d = decor(x, y)
      if d ~= 0 then batch:add(quads[d], x * TILE + ox, y * TILE + oy) end
    end
  end
end

local function frame(rebuild)
  love.event.pump()
  for _ in love.event.poll() do end
  love.graphics.origin()
  love.graphics.clear(0, 0, 0, 1)
  if rebuild then fill() end
  love.graphics.draw(batch)
  love.graphics.present()
end

-- Milliseconds per frame over at least 0.5 s, after warm-up frames; the
-- fastest of three rounds.
local function measure(rebuild)
  local best
  for _ = 1, 3 do
    for _ = 1, 5 do frame(rebuild) end
    local frames, start = 0, love.timer.getTime()
    while love.timer.getTime() - start < 0.5 or frames < 20 do
      frame(rebuild)
      frames = frames + 1
    end
    local ms = (love.timer.getTime() - start) * 1000 / frames
    if not best or ms < best then best = ms end
  end
  return best
end

function love.load(args)
  make_tileset()
  batch = love.graphics.newSpriteBatch(tileset, 8192, "stream")
  fill()
  local out = io.open(args[1], "w")
  out:write(string.format("rebuilt %.4f\n", measure(true)))
  fill()
  out:write(string.format("static %.4f\n", measure(false)))
  out:close()
  love.event.quit()
end
