-- A name field written with the input hooks: typed text is appended,
-- backspace takes the last character off, return ends the entry. Every
-- hook call is printed, so the test sees their order.
function game_init()
  video.init(320, 240, "input hooks")
end

local name = ""
-- The same field read in update instead, as docs/api/09-input.md shows it.
local field = ""

local function say(...)
  print(table.concat({...}, " "))
  io.stdout:flush()
end

states.register("entry", {
  textinput = function(text)
    say("text", text)
    name = name .. text
  end,
  keypressed = function(key_name)
    say("pressed", key_name)
    if key_name == "backspace" then
      -- Drop the last character, with its UTF-8 continuation bytes.
      name = name:gsub("[%z\1-\127\194-\244][\128-\191]*$", "")
    end
  end,
  keyreleased = function(key_name) say("released", key_name) end,
  mousepressed = function(x, y, button) say("mousepressed", x, y, button) end,
  mousereleased = function(x, y, button) say("mousereleased", x, y, button) end,
  wheelmoved = function(steps) say("wheel", steps) end,
  update = function()
    field = field .. key.text()
    if key.down("backspace") then field = field:gsub("[%z\1-\127\194-\244][\128-\191]*$", "") end
    if key.down("return") then
      say("name", name)
      say("field", field)
      return false
    end
    return true
  end,
  render = function() return true end,
})
states.push("entry")
say("ready")
