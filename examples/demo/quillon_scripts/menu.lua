-- A column of gui buttons: a click picks one; from the keyboard Up and
-- Down move the cursor (a gem on either side) and Z picks.
local controls = require("controls")
local look = require("look")
local ui = require("ui")
local T = require("text")

local menu = {}
menu.__index = menu

-- items: {{id = "play", label = "Play"}, ...} (label is translated; an
-- item may instead carry text, shown as it is); top: y of the first item.
function menu.new(items, top)
  return setmetatable({items = items, top = top, cursor = 1}, menu)
end

-- The id of the item picked this frame (or clicked in the last one), or nil.
function menu:update()
  local clicked = self.clicked
  self.clicked = nil
  if controls.up then self.cursor = (self.cursor - 2) % #self.items + 1 end
  if controls.down then self.cursor = self.cursor % #self.items + 1 end
  if controls.confirm then return self.items[self.cursor].id end
  return clicked
end

-- Buttons are answered while drawn: a click is kept for the next update.
function menu:render(oy)
  local x = (look.W - ui.BUTTON_W) / 2
  for i, item in ipairs(self.items) do
    local pos = vec2(x, self.top + (i - 1) * 36)
    if ui.button(pos, item.text or T(item.label), oy) then
      self.cursor = i
      self.clicked = item.id
    end
    if i == self.cursor then
      local y = pos.y + oy + ui.BUTTON_H / 2
      sprsheet.draw_centered(look.spr.gem, look.L_TEXT, vec2(x - 16, y), 0, 1.2)
      sprsheet.draw_centered(look.spr.gem, look.L_TEXT, vec2(x + ui.BUTTON_W + 16, y), 0, 1.2)
    end
  end
end

return menu
