video.init(160, 120, "particles")
particles.init("", 3)
video.set_blendmode(3, "add")
local dot = tex.load("dot.png")
local green = rgba(0, 1, 0, 1)

-- The time each frame's update moves to: the first call only records it;
-- one particle is born in the second (0.12 s at 10 per second), is three
-- quarters through its one-second life in the third, and dead in the fourth.
local times = {1.0, 1.12, 1.87, 2.2, 2.3}
local frames = 0
states.register("show", {
  init = function()
    particles.spawn("dot", vec2(40, 60))
    particles.spawn("dot", vec2(120, 60), 0.5)
  end,
  update = function()
    frames = frames + 1
    particles.update(times[frames])
    return frames < #times
  end,
  render = function()
    video.draw_rect(dot, 1, rect(110, 50, 130, 70), green)
    particles.draw()
    return true
  end,
})
states.push("show")
function game_close()
  particles.close()
  tex.free(dot)
  video.close()
  print("done")
end
