-- Script VM benchmark, LOVE side: the pure-Lua workloads of workloads.lua
-- (copied beside this file by run.py), each run `repeat` times, printing
-- "RESULT <name> <ms> <checksum>" lines with the fastest run of each.
-- Usage: love . [repeat]
local W = require("workloads")

function love.load(args)
  local reps = tonumber(args[1]) or 5
  for _, name in ipairs(W.order) do
    local best, sum = math.huge, nil
    for _ = 1, reps do
      collectgarbage("collect")
      local start = os.clock()
      sum = W[name]()
      best = math.min(best, (os.clock() - start) * 1000)
    end
    print(string.format("RESULT %s %.3f %s", name, best, tostring(sum)))
  end
  io.stdout:flush()
  love.event.quit()
end
