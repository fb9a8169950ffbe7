-- Widgets in a real window, driven by real pointer events: the script sends
-- them itself with xdotool at fixed frames, so that the case's screenshots
-- land on known states. A button at (40, 40), a switch at (40, 100), a
-- slider at (40, 160) and a label at (40, 190), in the default style read
-- from the folder "skin/". Results go out through show(); the argument
-- checks run first, in the main chunk.
local show = require("show")
local s = tostring

video.init_ex(640, 480, 640, 480, "gui widgets", false)
video.clear_color(rgba(0, 0, 0, 1))

local function xdo(args)
  assert(os.execute("xdotool " .. args .. " > /dev/null") == 0, args)
end
local function point_at(x, y)
  xdo("search --sync --name '^gui widgets$' mousemove --sync --window %1 " .. x .. " " .. y)
end

local style = gui.default_style("skin/")
local function fields(t)
  local names = {}
  for k in pairs(t) do names[#names + 1] = k end
  table.sort(names)
  return table.concat(names, " ")
end
local function r(v) return v[1] .. " " .. v[2] .. " " .. v[3] .. " " .. v[4] end
show("style_fields", function() return fields(style) end)
show("style_texture", function() local z = tex.size(style.texture); return z[1] .. "x" .. z[2] end)
show("style_font", function() local w, h = font.size(style.font, "Play"); return w > 0 and h > 0 end)
show("style_colour", function() local c = style.text_color; return c.r .. " " .. c.g .. " " .. c.b .. " " .. c.a end)
show("style_layers", function() return style.first_layer .. style.second_layer .. style.text_layer end)
show("style_rects", function()
  return r(style.src_button_down) .. "; " .. r(style.src_switch_off_down) .. "; " .. r(style.src_slider)
    .. "; " .. r(style.src_slider_knob_down) .. "; " .. r(style.src_slider_knob_up)
end)

-- A copy of the style with one field replaced.
local function with(name, value)
  local t = {}
  for k, v in pairs(style) do t[k] = v end
  t[name] = value
  return t
end
show("init_number", function() gui.init(5) end)
show("init_layer_16", function() gui.init(with("text_layer", 16)) end)
show("init_layer_negative", function() gui.init(with("first_layer", -1)) end)
show("init_texture_number", function() gui.init(with("texture", 3)) end)
show("init_rect_missing", function() gui.init(with("src_slider", nil)) end)
show("init_colour_string", function() gui.init(with("text_color", "white")) end)
show("init_font_number", function() gui.init(with("font", 1)) end)
show("init_layer_text", function() gui.init(with("second_layer", "two")) end)
show("init_style", function() return gui.init(style) end)

show("button_bad_pos", function() return gui.button(5, "x") end)
show("switch_bad_pos", function() return gui.switch("here", "x") end)
show("slider_bad_pos", function() return gui.slider() end)
show("label_bad_pos", function() return gui.label({}, "x") end)
show("state_bad_pos", function() return gui.switch_state(nil) end)
show("set_state_bad_pos", function() return gui.slider_set_state(1, 0.5) end)
show("button_no_text", function() return gui.button(vec2(1, 1)) end)
show("slider_set_not_number", function() return gui.slider_set_state(vec2(1, 1), "x") end)

show("slider_never_drawn", function() return gui.slider_state(vec2(300, 300)) end)
show("slider_unclamped", function() gui.slider_set_state(vec2(300, 300), 1.5); return gui.slider_state(vec2(300, 300)) end)
show("switch_never_drawn", function() return gui.switch_state(vec2(300, 300)) end)
show("switch_truthy", function() gui.switch_set_state(vec2(300, 300), "yes"); return gui.switch_state(vec2(300, 300)) end)
show("switch_nil", function() gui.switch_set_state(vec2(300, 300)); return gui.switch_state(vec2(300, 300)) end)
-- Same place, another type: the button there is not the switch.
show("button_result", function() return gui.button(vec2(300, 300), "x") end)

local BUTTON, SWITCH, SLIDER, LABEL = vec2(40, 40), vec2(40, 100), vec2(40, 160), vec2(40, 190)
local frame, clicks, switch_on, value = 0, 0, nil, nil

-- What happens at each frame: pointer moves, presses and checks.
local script = {
  [1] = function() point_at(600, 450) end,
  [10] = function()
    show("rest", function() return s(switch_on) .. " " .. value end)
  end,
  [12] = function() point_at(100, 50) end,
  [41] = function() point_at(600, 450) end,
  [95] = function() point_at(100, 50); clicks = 0 end,
  [96] = function() xdo("mousedown 1") end,
  [101] = function() xdo("mouseup 1") end,
  [110] = function() show("button_clicks", function() return clicks end) end,
  [115] = function() point_at(100, 110) end,
  [117] = function() xdo("mousedown 1") end,
  [119] = function() xdo("mouseup 1") end,
  [123] = function() show("switch_first", function() return s(switch_on) .. " " .. s(gui.switch_state(SWITCH)) end) end,
  [125] = function() xdo("mousedown 1") end,
  [127] = function() xdo("mouseup 1") end,
  [131] = function() show("switch_second", function() return switch_on end) end,
  [133] = function() xdo("mousedown 1") end,
  [135] = function() xdo("mouseup 1") end,
  [139] = function() show("switch_third", function() return switch_on end) end,
  [140] = function() point_at(600, 450) end,
  [190] = function() point_at(89, 168) end,
  [192] = function() xdo("mousedown 1") end,
  [196] = function() show("slider_press", function() return value end) end,
  [197] = function() point_at(187, 168) end,
  [201] = function() show("slider_drag", function() return value end) end,
  [202] = function() point_at(236, 168) end,
  [206] = function() show("slider_right_edge", function() return value end) end,
  [207] = function() point_at(300, 168) end,
  [211] = function() show("slider_past_right", function() return value end) end,
  [212] = function() point_at(40, 168) end,
  [216] = function() show("slider_left_edge", function() return value end) end,
  [217] = function() point_at(20, 168) end,
  [221] = function() show("slider_past_left", function() return value .. " " .. gui.slider_state(SLIDER) end) end,
  [222] = function() xdo("mouseup 1"); point_at(600, 450) end,
}
local LAST = 275

states.register("widgets", {
  update = function()
    frame = frame + 1
    if script[frame] then script[frame]() end
    return frame < LAST
  end,
  render = function(t)
    if gui.button(BUTTON, "Play") then clicks = clicks + 1 end
    switch_on = gui.switch(SWITCH, "Sound")
    value = gui.slider(SLIDER)
    gui.label(LABEL, "Volume")
    return true
  end,
})
states.push("widgets")

function game_close()
  gui.close()
  video.close()
end
