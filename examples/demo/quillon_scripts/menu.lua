-- A column of choices: Up and Down move the cursor, Z picks.
local look = require("look")
local T = require("text")

local menu = {}
menu.__index = menu

-- items: {{id = "play", label = "Play"}, ...} (label is translated; an
-- item may instead carry text, shown as it is); top: y of the first item.
function menu.new(items, top)
  return setmetatable({items = items, top = top, cursor = 1}, menu)
end

-- The id of the item picked this frame, or nil.
function menu:update()
  if key.down(key._up) then self.cursor = (self.cursor - 2) % #self.items + 1 end
  if key.down(key._down) then self.cursor = self.cursor % #self.items + 1 end
  if key.down(key.a) then return self.items[self.cursor].id end
end

function menu:render(oy)
  local x = look.W / 2
  for i, item in ipairs(self.items) do
    local y = self.top + (i - 1) * 40 + oy
    local lit = i == self.cursor
    video.draw_text_centered(look.font, look.L_TEXT, item.text or T(item.label), vec2(x, y), lit and 1.5 or 1.3,
                             lit and rgba(1, 0.85, 0.3, 1) or rgba(0.8, 0.85, 1, 1))
  end
end

-- Moves the cursor to an item (the autoplay's way of choosing).
function menu:point(id)
  for i, item in ipairs(self.items) do
    if item.id == id then self.cursor = i end
  end
end

return menu
