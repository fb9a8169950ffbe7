-- Script VM benchmark, engine side: the workloads of workloads.lua (copied
-- beside this file by run.py) and one of calls into the engine's C
-- functions (vec2 and rect helpers and queued draw calls), each run
-- `repeat` times in this process. Prints "RESULT <name> <ms> <checksum>"
-- lines with the fastest run of each; the main loop then ends at once, as
-- no state is pushed.
-- Usage: trevan [repeat] (argv[2])
local W = require("workloads")

local function c_calls()
  local sum, area = 0, rect(10, 10, 300, 200)
  for i = 1, 200000 do
    local a = vec2(i % 320, (i * 7) % 240)
    local b = a + vec2(1, 2)
    sum = sum + length(b)
    if rect_point_collision(area, b) then sum = sum + 1 end
    video.draw_seg(1, a, b)
  end
  return math.floor(sum)
end

local function measure(name, work, after_pass)
  local best, sum = math.huge, nil
  for _ = 1, tonumber(argv and argv[2]) or 5 do
    collectgarbage("collect")
    local start = os.clock()
    sum = work()
    best = math.min(best, (os.clock() - start) * 1000)
    if after_pass then after_pass() end
  end
  print(string.format("RESULT %s %.3f %s", name, best, tostring(sum)))
end

for _, name in ipairs(W.order) do measure(name, W[name]) end
-- The window is opened only now, so the pure-Lua workloads run in a
-- process as bare as LOVE's without one.
video.init(320, 240, "script_vm")
measure("c_calls", c_calls, video.present)
video.close()
