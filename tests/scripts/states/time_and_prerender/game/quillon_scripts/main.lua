-- Time accounting over a push and a pop, the prerender callback's place in a
-- frame, and an update that returns nothing.
local function log(s) print(time.ms() .. "\t" .. s) end
local frame = 0

states.register("A", {
  update = function()
    frame = frame + 1
    log(string.format("time A %.6f B %.6f top %.6f", states.time("A"), states.time("B"), states.time()))
    if frame == 10 then states.push("B") end
    return true
  end,
  render = function(t) log("render A " .. t) return true end,
  enter = function() log("enter A") end,
})
local b_frames = 0
states.register("B", {
  update = function()
    b_frames = b_frames + 1
    log(string.format("time A %.6f B %.6f top %.6f", states.time("A"), states.time("B"), states.time()))
    if b_frames == 5 then states.pop() end
    return true
  end,
  render = function(t) log("render B " .. t) return true end,
  enter = function() log("enter B") end,
})
-- Ends the game: its update returns nothing.
states.register("C", {update = function() log("update C") end, render = function() log("render C") end})

states.prerender_callback(function() log("prerender") end)
states.transition_len = 0.1
local a_enters = 0
states.storage.A.enter = function()
  a_enters = a_enters + 1
  log("enter A")
  if a_enters == 2 then
    states.transition_len = 0
    states.replace("C")
  end
end
states.push("A")
