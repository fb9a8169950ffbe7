-- A pushes B in its third update; argv[2] picks states.transition_len.
local lens = {half = 0.5, two = 2, text = "0.5", zero = 0}
states.transition_len = lens[argv[2]]

local function log(s) print(time.ms() .. "\t" .. s) end

local a_updates = 0
states.register("A", {
  update = function()
    a_updates = a_updates + 1
    log("update A")
    if a_updates == 3 then
      states.push("B")
      log("pushed")
    end
    return true
  end,
  render = function(t) log(string.format("render A %.9g", t)) return true end,
  postleave = function() log("postleave A") end,
})

local b_updates = 0
states.register("B", {
  enter = function() log("enter B") end,
  update = function()
    b_updates = b_updates + 1
    log("update B")
    return b_updates < 3
  end,
  render = function(t) log(string.format("render B %.9g", t)) return true end,
})

states.push("A")
