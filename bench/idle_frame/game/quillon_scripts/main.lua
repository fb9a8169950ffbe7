-- An idle game: one state drawing one sprite, for argv[2] frames (default
-- 300). Usage: trevan [frames]
local limit = tonumber(argv[2]) or 300
local frames, sprite = 0, nil

function game_init()
  video.init(800, 600, "idle frame")
  sprite = tex.load("sprite.png")
end

states.register("idle", {
  update = function()
    frames = frames + 1
    return frames < limit
  end,
  render = function()
    video.draw_rect(sprite, 0, {100, 100})
    return true
  end,
})
states.push("idle")
