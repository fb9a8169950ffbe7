-- The gui widgets of the menus, drawn from the default skin (gui.png and
-- nova.bft beside the scripts' folder) on the demo's own layers.
--
-- A gui widget is known by its exact position, and the gui keeps 131 of
-- them: a widget sliding with a transition would take a new one every
-- frame. While a scene slides (oy ~= 0) the widgets are drawn still, from
-- the same skin, without the gui.
local look = require("look")

local ui = {}
local style

function ui.load()
  style = gui.default_style("")
  style.first_layer, style.second_layer, style.text_layer = look.L_PANEL, look.L_PANEL_LIT, look.L_TEXT
  gui.init(style)
  ui.BUTTON_W, ui.BUTTON_H = width(style.src_button_up), height(style.src_button_up)
  ui.SLIDER_W = width(style.src_slider)
end

function ui.close()
  gui.close()
end

local function still(src, pos)
  video.draw_rect(style.texture, style.first_layer, src, rect(pos.x, pos.y, pos.x + width(src), pos.y + height(src)))
end

local function still_text(text, pos, src)
  local centre = vec2(pos.x + width(src) / 2, pos.y + height(src) / 2)
  video.draw_text_centered(style.font, style.text_layer, text, centre, rgba(1, 1, 1, 1))
end

-- true in the frame the button is clicked
function ui.button(pos, text, oy)
  if oy == 0 then return gui.button(pos, text) end
  local at = vec2(pos.x, pos.y + oy)
  still(style.src_button_up, at)
  still_text(text, at, style.src_button_up)
  return false
end

-- the switch's state, flipped by a click; on: the state it shows
function ui.switch(pos, text, on, oy)
  if oy == 0 then
    gui.switch_set_state(pos, on)
    return gui.switch(pos, text)
  end
  local at = vec2(pos.x, pos.y + oy)
  local src = on and style.src_switch_on_up or style.src_switch_off_up
  still(src, at)
  still_text(text, at, src)
  return on
end

-- the slider's value, 0..1, set by dragging its knob
function ui.slider(pos, value, oy)
  if oy == 0 then
    gui.slider_set_state(pos, value)
    return gui.slider(pos)
  end
  local at = vec2(pos.x, pos.y + oy)
  still(style.src_slider, at)
  local knob = style.src_slider_knob_up
  still(knob, vec2(at.x + (ui.SLIDER_W - width(knob)) * value, at.y))
  return value
end

return ui
