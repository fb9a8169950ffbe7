-- Less common paths: replacing the top by itself, emptying the stack and
-- pushing in the same update, a push while a transition is pending, and an
-- update that returns nothing. Blended renders are logged once per state and
-- sign of t.
local seen = {}
local function log(s) print(s) end

local function state(name, on_update, on_render)
  local t = {}
  for _, hook in ipairs({"init", "close", "preenter", "enter", "leave", "postleave"}) do
    t[hook] = function() log(hook .. " " .. name) end
  end
  t.update = function()
    log("update " .. name)
    return on_update()
  end
  t.render = function(t)
    if t == 0 then
      log("render " .. name .. " 0")
    else
      local key = name .. (t > 0 and " +" or " -")
      if not seen[key] then
        seen[key] = true
        log("render " .. key)
      end
    end
    if on_render then on_render(t) end
    return true
  end
  return t
end

local a = 0
states.register("A", state("A", function()
  a = a + 1
  if a == 1 then states.replace("A") end
  if a == 3 then
    states.pop()
    states.push("B")
  end
  return true
end))
states.register("B", state("B", function()
  states.transition_len = 0.2
  states.push("C")
  return true
end))
local pushed = false
states.register("C", state("C", function() return true end, function(t)
  if not pushed then
    pushed = true
    states.push("D")
  end
end))
states.register("D", state("D", function() end))
states.push("A")
