-- The fixed tables refuse what does not fit; queries outside the stack give
-- nil or 0; argument errors.
local show = require("show")
local function stop() return false end

show("register_returns_name", function() return states.register("s1", {update = stop}) end)
show("name_of_15", function() return states.register("fifteen_chars_x", {}) end)
show("name_of_16", function() return states.register("sixteen_chars_xy", {}) end)
show("name_with_zero", function() return states.register("a\0b", {}) end)
show("name_not_string", function() return states.register({}, {}) end)

show("top_empty", function() return states.top() end)
show("at_empty", function() return states.at(0) end)
show("time_empty", function() return states.time() end)
show("time_unregistered", function() return states.time("nope") end)
show("time_never_on_top", function() return states.time("s1") end)
show("time_two_args", function() return states.time("s1", 1) end)
show("pop_empty", function() return states.pop() end)
show("replace_empty", function() return states.replace("s1") end)
show("replace_unknown", function() return states.replace("nope") end)
show("push_unknown", function() return states.push("nope") end)
show("prerender_number", function() return states.prerender_callback(5) end)
show("prerender_nothing", function() return states.prerender_callback() end)
show("prerender_nil", function() return states.prerender_callback(nil) end)

-- 32 names in all: two are above (the refused ones took no slot).
for i = 2, 31 do states.register("s" .. i, {update = stop}) end
show("register_33rd", function() return states.register("s33", {}) end)

show("push_16", function()
  for i = 1, 16 do states.push("s" .. i) end
  return states.size()
end)
show("push_17th", function() return states.push("s17") end)
show("size_after_17th", function() return states.size() end)
show("top", function() return states.top() end)
show("at_0", function() return states.at(0) end)
show("at_1", function() return states.at(1) end)
show("at_15", function() return states.at(15) end)
show("at_16", function() return states.at(16) end)
show("at_minus_1", function() return states.at(-1) end)
show("replace_known", function() states.replace("s20") return states.top() end)
show("load_onto_full", function() return states.load("any.msv") end)
