local show = require("show")

-- rand.float() is the next word times 2^-32, so this gives the words back.
local function words(seed, n)
  rand.seed(seed)
  local w = {}
  for i = 1, n do w[i] = string.format("%.0f", rand.float() * 2 ^ 32) end
  return table.concat(w, " ")
end

local function draws(n, f)
  local seen, min, max = {}, math.huge, -math.huge
  for _ = 1, n do
    local v = f()
    seen[v] = true
    min, max = math.min(min, v), math.max(max, v)
  end
  local count = 0
  for _ in pairs(seen) do count = count + 1 end
  return min .. ".." .. max .. " distinct " .. count
end

show("words_5489", function() return words(5489, 3) end)
show("words_1", function() return words(1, 3) end)
show("int_5489", function() rand.seed(5489); return rand.int(0, 10) end)
show("float_range_5489", function() rand.seed(5489); return rand.float(10, 20) end)
show("float_reversed_range", function() rand.seed(5489); return rand.float(20, 10) end)
show("replay", function() return words(99, 5) == words(99, 5) end)
show("int_0_1", function() return draws(200, function() return rand.int(0, 1) end) end)
show("int_5_10", function() return draws(2000, function() return rand.int(5, 10) end) end)
show("int_negative", function() return draws(2000, function() return rand.int(-10, -7) end) end)
show("float_unit", function()
  for _ = 1, 5000 do
    local f = rand.float()
    if f < 0 or f >= 1 then return f end
  end
  return "in [0, 1)"
end)
-- An empty or reversed range gives its minimum.
show("int_empty_range", function() return rand.int(5, 5) end)
show("int_reversed_range", function() return rand.int(7, 3) end)
show("int_extreme_range", function() return draws(50, function() return rand.int(2147483647, -2147483648) end) end)
show("float_one_arg", function() return rand.float(1) end)
show("float_three_args", function() return rand.float(1, 2, 3) end)
show("int_one_arg", function() return rand.int(1) end)
show("seed_string", function() return rand.seed("x") end)
