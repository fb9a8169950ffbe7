function love.conf(t)
  t.identity = "script_vm"
  t.window = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.graphics = false
  t.modules.window = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
end
