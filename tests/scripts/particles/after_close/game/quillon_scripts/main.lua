-- Spawns after particles.close: one straight from the script and one that
-- a multi-effect triggered before the close has waiting 0.1 s. Both do
-- nothing but log a warning, and the game runs on to its normal end.
video.init(160, 120, "particles after close")
particles.init("", 3)
mfx.init("mfx.mml")
mfx.trigger("later", vec2(10, 10))
particles.close()
particles.spawn("dot", vec2(1, 1))
print("spawned after close")

local start = time.s()
states.register("wait", {
  update = function()
    mfx.update()
    particles.update()
    particles.draw()
    return time.s() - start < 0.5
  end,
  render = function() return true end,
})
states.push("wait")
function game_close()
  print("closed normally")
  mfx.close()
  video.close()
end
