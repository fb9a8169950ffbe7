-- A 320x240 virtual screen over a 640x480 window. State A draws a red
-- rectangle on layer 0, a green line across the screen on layer 1 and a white
-- rectangle on layer 2; in its second update it pushes B, which adds a
-- magenta square, with a transition long enough for the shots to see both.
video.init_ex(640, 480, 320, 240, "loop frames", false)
video.clear_color(rgba(0, 0, 0.25, 1))
local white = tex.load("white.png")

local updates = 0
states.register("A", {
  update = function()
    updates = updates + 1
    if updates == 2 then
      states.transition_len = 0.5
      states.push("B")
    end
    return true
  end,
  render = function(t)
    video.draw_rect(white, 0, rect(20, 20, 100, 100), rgba(1, 0, 0, 1))
    video.draw_seg(1, vec2(10, 60.25), vec2(310, 60.25), rgba(0, 1, 0, 1))
    video.draw_rect(white, 2, rect(200, 20, 280, 100))
    return true
  end,
})
states.register("B", {
  update = function() return false end,
  render = function(t)
    video.draw_rect(white, 3, rect(150, 150, 200, 200), rgba(1, 0, 1, 1))
    return true
  end,
})
states.push("A")

function game_close()
  tex.free(white)
  video.close()
end
