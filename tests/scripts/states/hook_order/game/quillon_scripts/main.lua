-- Every hook of three states logs itself; the states push, replace and pop
-- from their update, one change per frame, with no transition time.
local function log(s) print(time.ms() .. "\t" .. s) end

local function state(name, on_update)
  local t = {}
  for _, hook in ipairs({"init", "close", "preenter", "enter", "leave", "postleave"}) do
    t[hook] = function() log(hook .. " " .. name) end
  end
  t.update = function()
    log("update " .. name)
    return on_update()
  end
  t.render = function(t)
    log("render " .. name .. " " .. t)
    return true
  end
  return t
end

local a_updates = 0
states.register("A", state("A", function()
  a_updates = a_updates + 1
  if a_updates == 1 then states.push("B") end
  return a_updates == 1
end))
states.register("B", state("B", function() states.replace("C") return true end))
states.register("C", state("C", function() states.pop() return true end))
states.prerender_callback(function() log("prerender " .. states.top()) end)

states.push("A")
function game_init() log("game_init") end
function game_close() log("game_close " .. states.size()) end
