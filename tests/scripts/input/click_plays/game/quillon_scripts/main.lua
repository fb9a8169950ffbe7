-- A click plays a sound. The click is shorter than a frame: when it falls
-- inside one, only the frame's events show it (mouse.down is true though
-- mouse.pressed is not).
local click, frames, played = nil, 0, nil

function game_init()
  video.init(160, 120, "click plays")
  sound.init()
  click = sound.load_sample("click.wav")
end

function game_close()
  sound.close()
  video.close()
end

states.register("wait", {
  update = function()
    frames = frames + 1
    if mouse.down(mouse.primary) and not played then
      played = frames
      print("played")
      io.stdout:flush()
      sound.play(click)
    end
    sound.update()
    return not played or frames < played + 30
  end,
})
states.push("wait")
print("ready")
io.stdout:flush()
