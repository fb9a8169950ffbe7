video.init_ex(320, 240, 320, 240, "layers")
video.clear_color(rgba(0.25, 0.25, 0.25, 1))
local t = tex.load("quad.png")
local RED, GREEN, WHITE = rect(0, 0, 16, 16), rect(16, 0, 32, 16), rect(16, 16, 32, 32)
local red = rgba(1, 0, 0, 1)

video.set_blendmode(6, "add")
video.set_blendmode(7, "multiply")
video.set_blendmode(8, "add")
video.set_blendmode(8, "normal")
video.set_transform(1, {1, 0, 100, 0, 1, 50})
video.set_transform(2, {1, 0, 100, 0, 1, 50})
video.set_transform(2, nil)
video.set_transform(3, {1, 0, 100, 0, 1, 50})
video.set_transform(3, false)
video.set_transform(4, {2, 0, 0, 0, 2, 0})
video.set_transform(9, {1, 0, 100, 0, 1, 0})
assert(not pcall(video.set_transform, 9, {1, 0, 0, 0, 1}))

local frames = 0
states.register("shot", {
  update = function() frames = frames + 1 return frames < 3 end,
  render = function()
    video.draw_seg(0, vec2(10, 10.5), vec2(100, 10.5))
    video.draw_seg(0, vec2(10, 20.5), vec2(100, 20.5), red)
    for i, under in ipairs({GREEN, GREEN, WHITE, GREEN}) do
      local x = (i - 1) * 50 + 10
      video.draw_rect(t, 5, under, rect(x, 40, x + 32, 72))
      video.draw_rect(t, ({6, 7, 7, 8})[i], RED, rect(x, 40, x + 32, 72))
    end
    video.draw_rect(t, 1, RED, rect(10, 100, 26, 116))
    video.draw_seg(1, vec2(10, 90.5), vec2(40, 90.5))
    video.draw_rect(t, 2, RED, rect(10, 180, 26, 196))
    video.draw_rect(t, 3, GREEN, rect(200, 100, 216, 116))
    video.draw_rect(t, 4, WHITE, rect(150, 100, 158, 108))
    video.draw_rect(t, 9, RED, rect(10, 200, 26, 216))
    return true
  end,
})
states.push("shot")
function game_close()
  tex.free(t)
  video.close()
end
