-- argv[2] picks what to save into "s.msv".
local mode = argv[2]
local function stop() return false end

if mode == "two" then
  states.register("menu", {update = stop})
  states.register("level", {update = stop, save = function() return "x=3" end})
  states.push("menu")
  states.push("level")
  states.save("s.msv")
elseif mode == "kinds" then
  -- A number is saved as its text; anything else but a string saves nothing.
  states.register("num", {save = function() return 12.5 end})
  states.register("tbl", {save = function() return {} end})
  states.register("nul", {save = function() return "a\0b" end, update = stop})
  states.push("num")
  states.push("tbl")
  states.push("nul")
  states.save("s.msv")
  -- Read back: the data reaches load unchanged.
  local got = {}
  for _, name in ipairs({"num", "tbl", "nul"}) do
    states.storage[name].load = function(d) got[#got + 1] = name .. ":" .. d:gsub("%z", "\\0") end
  end
  states.pop()
  states.pop()
  states.pop()
  print(states.load("s.msv"), states.size(), table.concat(got, " "))
elseif mode == "failing" then
  states.register("ok", {save = function() return "fine" end})
  states.register("bad", {save = function() error("cannot save") end})
  states.push("ok")
  states.push("bad")
  -- Outside the main chunk errors are not caught.
  function game_init() states.save("s.msv") end
elseif mode == "no_folder" then
  states.register("ok", {})
  states.push("ok")
  states.save("missing/s.msv")
end
