local show = require("show")
local s = tostring

show("key_constants", function() return key._up .. key._down .. key._left .. key._right .. key.a .. key.b .. key.pause .. key.quit end)
show("mouse_constants", function() return mouse.primary .. mouse.secondary .. mouse.middle end)
show("orientation_constants", function()
  return orientation.landscape_left .. orientation.landscale_right .. orientation.portrait .. orientation.portrait_upside_down
end)
show("no_landscape_right", function() return orientation.landscape_right end)

show("key_pressed_7", function() return key.pressed(7) end)
show("key_pressed_8", function() return key.pressed(8) end)
show("key_down_minus_1", function() return key.down(-1) end)
show("key_up_8", function() return key.up(8) end)
show("key_not_number", function() return key.pressed({}) end)
show("key_name_without_window", function() return key.pressed("a") end)
show("key_text", function() return "[" .. key.text() .. "]" end)
show("mouse_wheel", function() return mouse.wheel() end)
show("mouse_extra", function() return mouse.extra_pressed(1) end)
show("mouse_extra_0", function() return mouse.extra_down(0) end)
show("pad_count", function() return pad.count() end)
show("pad_name", function() return pad.name(0) end)
show("pad_bad", function() return pad.down(-1, 0) end)
show("pad_hat", function() return table.concat({pad.hat(7, 3)}, " ") end)
show("pad_bad_hat", function() return pad.hat(0, 4) end)
show("pad_dead_zone", function() return pad.dead_zone(2) .. " " .. pad.dead_zone(-1) .. " " .. pad.dead_zone() end)
show("char_empty", function() return char.pressed("") end)
show("char_two", function() return char.pressed("ab") end)
show("char_down_two", function() return char.down("ab") end)
show("char_table", function() return char.up({}) end)
show("char_none", function() return char.pressed() end)
show("char_number", function() return char.pressed(0x161) end)
show("mouse_pressed_2", function() return mouse.pressed(2) end)
show("mouse_pressed_3", function() return mouse.pressed(3) end)
show("mouse_down_minus_1", function() return mouse.down(-1) end)
show("mouse_up_3", function() return mouse.up(3) end)
show("mouse_pos", function() local p = mouse.pos(); return p[1] .. "," .. p[2] .. " " .. s(getmetatable(p) == debug.getregistry()["_vec2.mt"]) end)
show("touch_count", function() return touch.count() end)
show("touch_get", function() return touch.get(0) end)
show("txtinput_empty", function() return next(txtinput) end)

show("orientation_current", function() return orientation.current() end)
show("orientation_did_change", function() return orientation.did_change() end)
show("angle_1", function() return orientation.angle(1) end)
show("angle_2", function() return orientation.angle(2) end)
show("angle_portrait", function() return orientation.angle(orientation.portrait) end)
show("angle_8", function() return orientation.angle(8) end)
show("angle_3", function() return orientation.angle(3) end)
show("basis", function()
  local out = {}
  for _, o in ipairs({1, 2, 4, 8}) do
    local x, y = orientation.basis(o)
    out[#out + 1] = x[1] .. " " .. x[2] .. " " .. y[1] .. " " .. y[2]
  end
  return table.concat(out, "; ")
end)
show("basis_0", function() return orientation.basis(0) end)

show("runstate_no_arg", function() return runstate.foreground_callback() end)
show("runstate_number", function() return runstate.background_callback(1) end)
show("runstate_function", function() return runstate.foreground_callback(function() end) end)
show("runstate_nil", function() return runstate.foreground_callback(nil) end)
show("shake_string", function() return acceleration.shake_callback("f") end)
show("shake_function", function() return acceleration.shake_callback(print) end)
show("shake_nil", function() return acceleration.shake_callback(nil) end)

show("time_before_first_frame", function() return time.ms() .. " " .. time.s() .. " " .. time.fps() end)
show("time_dt", function() return time.dt() end)
show("time_ms_current", function() return type(time.ms_current()) end)
show("time_ignores_arguments", function() return time.dt(1, 2, 3) end)

-- After the first frame the clock has a stamp, and time.s() is that stamp
-- / 1000 in double precision.
local updates = 0
states.register("one", {update = function()
  updates = updates + 1
  if updates == 1 then return true end
  print("after_one_frame\t" .. s(time.ms() >= 16 and time.s() == time.ms() / 1000))
  return false
end})
states.push("one")
