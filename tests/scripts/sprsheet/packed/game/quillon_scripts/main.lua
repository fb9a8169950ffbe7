-- Draws every image of the packed sheet at the place the case chose for its
-- untrimmed top-left corner (layout.lua, written by the case), for the case
-- to compare the frame with the source images.
local layout = require("layout")

function game_init()
  video.init(layout.width, layout.height, "packed")
  video.clear_color(rgba(0, 0, 0, 1))
  sprsheet.init("sprites/packed.mml")
  anim.init("sprites/packed_anims.mml")
end

local frames = 0

states.register("draw", {
  enter = function()
    local a = anim.new("walk")
    print("walk frame\t" .. anim.frame(a))
    print("spin frames\t" .. sprsheet.anim_frames("spin"))
    anim.del(a)
  end,
  update = function()
    frames = frames + 1
    return frames < 4
  end,
  render = function()
    for _, s in ipairs(layout.sprites) do
      sprsheet.draw_centered(s.name, 0, vec2(s.x, s.y))
    end
    for _, f in ipairs(layout.frames) do
      sprsheet.draw_anim_centered(f.name, f.frame, 0, vec2(f.x, f.y))
    end
    return true
  end,
})

states.push("draw")
