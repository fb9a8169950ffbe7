-- Particlemark, LOVE side: the scene of bench_particlemark with LOVE's own
-- ParticleSystem. 48 systems of N / 48 particles living one second, emitted
-- at N / 48 per second in every direction at 20 to 60 pixels per second,
-- shrinking from 1 to 0.25, turning a quarter over their life and fading
-- from opaque white to transparent orange. A frame is the updates (a fixed
-- 1/60 s step), the draws and the present, with vsync off.
-- Usage: love . <output file> [sizes, comma separated]
-- Writes lines "<N> <ms per frame> <ms of updates and draws> <live particles>".

local SIZES = {1000, 2000, 5000, 10000, 20000, 50000, 100000}
local STEP = 1 / 60

local function scene(n, dot)
  local systems = {}
  local budget = math.floor(n / 48)
  for i = 0, 47 do
    local ps = love.graphics.newParticleSystem(dot, budget)
    ps:setEmissionRate(budget)
    ps:setEmitterLifetime(-1)
    ps:setParticleLifetime(1, 1)
    ps:setDirection(0)
    ps:setSpread(2 * math.pi)
    ps:setSpeed(20, 60)
    ps:setSizes(1, 0.25)
    ps:setSpin(math.pi / 2)
    ps:setColors(1, 1, 1, 1, 1, 128 / 255, 0, 0)
    ps:setPosition(50 + 100 * (i % 8), 50 + 100 * math.floor(i / 8))
    ps:start()
    systems[#systems + 1] = ps
  end
  for _ = 1, 75 do
    for _, ps in ipairs(systems) do ps:update(STEP) end
  end
  return systems
end

local function frame(systems)
  love.event.pump()
  for _ in love.event.poll() do end
  local start = love.timer.getTime()
  for _, ps in ipairs(systems) do ps:update(STEP) end
  love.graphics.origin()
  love.graphics.clear(0, 0, 0, 1)
  for _, ps in ipairs(systems) do love.graphics.draw(ps) end
  local drawn = love.timer.getTime()
  love.graphics.present()
  return drawn - start
end

local function measure(systems)
  for _ = 1, 3 do frame(systems) end
  local frames, work, total = 0, 0, 0
  repeat
    local start = love.timer.getTime()
    work = work + frame(systems)
    total = total + love.timer.getTime() - start
    frames = frames + 1
  until frames >= 10 and total >= 0.3
  local live = 0
  for _, ps in ipairs(systems) do live = live + ps:getCount() end
  return total * 1000 / frames, work * 1000 / frames, live
end

function love.run()
  local out_path = arg[2]
  local sizes = SIZES
  if arg[3] then
    sizes = {}
    for n in arg[3]:gmatch("%d+") do sizes[#sizes + 1] = tonumber(n) end
  end
  local data = love.image.newImageData(8, 8)
  data:mapPixel(function() return 1, 1, 1, 1 end)
  local dot = love.graphics.newImage(data)
  local out = assert(io.open(out_path, "w"))
  for _, n in ipairs(sizes) do
    local systems = scene(n, dot)
    local ms, work, live = measure(systems)
    out:write(string.format("%d %.4f %.4f %d\n", n, ms, work, live))
    out:flush()
    for _, ps in ipairs(systems) do ps:release() end
    collectgarbage()
  end
  out:close()
  return function() return 0 end
end
