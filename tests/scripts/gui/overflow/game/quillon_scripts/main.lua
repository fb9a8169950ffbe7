-- 132 buttons at distinct places in one frame, without gui.init in between:
-- the 100th takes the table above three quarters full and warns, every
-- later one warns too, and the 132nd finds no slot.
video.init_ex(320, 240, 320, 240, "gui overflow", false)
gui.init(gui.default_style(""))
for i = 1, 132 do
  gui.button(vec2(i, 0), "")
  print("button " .. i)
end
