-- Input: keys by name, the pointer, clicks, the wheel and typed text.
--   WASD or the arrow keys move the square; the ring follows the pointer and
--   the wheel sizes it; a click leaves a dot (the mousepressed hook); typing
--   writes on the line at the bottom (backspace takes a letter off).
--   Escape quits.
local W, H = 640, 360
local sans
local square = vec2(W / 2, H / 2)
local ring = 24
local dots = {}
local typed = ""

local function held(a, b) return key.pressed(a) or key.pressed(b) end

local play = {}

-- Input hooks get each event of the frame in order, before update.
function play.mousepressed(x, y, button)
  if button == mouse.primary then
    dots[#dots + 1] = vec2(x, y)
    if #dots > 12 then table.remove(dots, 1) end
  end
end

function play.update()
  if key.down("escape") then return false end
  local step = 0.2 * time.dt()                    -- 200 pixels a second
  if held("a", "left") then square.x = square.x - step end
  if held("d", "right") then square.x = square.x + step end
  if held("w", "up") then square.y = square.y - step end
  if held("s", "down") then square.y = square.y + step end
  ring = clamp(4, 120, ring + 4 * mouse.wheel())
  typed = typed .. key.text()
  if key.down("backspace") then typed = typed:gsub("[%z\1-\127\194-\244][\128-\191]*$", "") end
  return true
end

function play.render()
  video.rectangle(0, "fill", rect(square.x - 16, square.y - 16, square.x + 16, square.y + 16), rgba(0.3, 0.8, 0.4, 1))
  for _, d in ipairs(dots) do video.circle(0, "fill", d, 4, rgba(1, 0.8, 0.2, 1)) end
  local held_color = mouse.pressed(mouse.primary) and rgba(1, 0.4, 0.4, 1) or rgba(1, 1, 1, 1)
  video.circle(1, "line", mouse.pos(), ring, held_color, 2)
  video.draw_text(sans, 2, "Typed: " .. typed, vec2(16, H - 28), rgba(1, 1, 1, 1))
  return true
end

function game_init()
  video.init(W, H, "Input")
  video.clear_color(rgba(0.08, 0.09, 0.14, 1))
  sans = font.load("fonts/dejavu_sans_16.bft")
  states.register("play", play)
  states.push("play")
end

function game_close()
  font.free(sans)
  video.close()
end
