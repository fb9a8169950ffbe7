-- Sound and music: the music streams and loops without a gap, Space plays
-- the jump sample, Up and Down set the music's volume (the bar shows it),
-- P pauses and resumes the music. Escape quits.
local W, H = 320, 180
local music, jump
local playing                      -- the music's play (a source handle)
local volume = 0.6
local paused = false

local play = {}

function play.update()
  if key.down("escape") then return false end
  if key.down("space") then sound.play(jump) end
  if key.down("up") then volume = math.min(1, volume + 0.1) end
  if key.down("down") then volume = math.max(0, volume - 0.1) end
  sound.set_volume(music, volume)            -- a stream's live plays follow at once
  if key.down("p") then
    if paused then sound.resume(playing) else sound.pause(playing) end
    paused = not paused
  end
  sound.update()                             -- refills the stream: once a frame
  return true
end

function play.render()
  video.rectangle(0, "line", rect(40, 80, 280, 100), rgba(1, 1, 1, 1), 2)
  video.rectangle(0, "fill", rect(42, 82, 42 + 236 * volume, 98), rgba(0.4, 0.8, 1, 1))
  local beat = (time.ms() / 500) % 1
  if not paused then video.circle(0, "fill", vec2(160, 140), 8 + 6 * (1 - beat), rgba(1, 0.6, 0.2, 1)) end
  return true
end

function game_init()
  video.init_ex(640, 360, W, H, "Sound", false)
  video.clear_color(rgba(0.1, 0.1, 0.15, 1))
  sound.init()
  music = sound.load_stream("music.ogg")
  jump = sound.load_sample("jump.wav")
  playing = sound.play(music, true)          -- true: loop
  states.register("play", play)
  states.push("play")
end

function game_close()
  sound.free(music)
  sound.free(jump)
  sound.close()
  video.close()
end
