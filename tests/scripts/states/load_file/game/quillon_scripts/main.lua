-- Loads every file named in cases.txt onto a stack holding "base" and shows
-- whether it loaded, the stack from the bottom and the hooks that ran; then
-- puts the stack back to "base".
local show = require("show")
local calls = {}
local function state(name)
  return {
    load = function(d) calls[#calls + 1] = name .. "=" .. d:gsub("%z", "\\0") end,
    preenter = function() calls[#calls + 1] = "preenter " .. name end,
    update = function() return false end,
  }
end
for _, name in ipairs({"base", "menu", "level"}) do states.register(name, state(name)) end
states.push("base")

for file in io.lines("cases.txt") do
  show(file, function()
    calls = {}
    local ok = states.load(file)
    local names = {}
    for i = states.size() - 1, 0, -1 do names[#names + 1] = states.at(i) end
    local shown = tostring(ok) .. " " .. table.concat(names, ",") .. " [" .. table.concat(calls, " ") .. "]"
    while states.size() > 1 do states.pop() end
    return shown
  end)
end
