-- Plays a tone, the same tone at half its volume, then a stream started
-- without a loop argument; OpenAL Soft's wave driver records what is heard.
local tone, tune, music
local frame = 0
local play = {}

function play.update()
  frame = frame + 1
  if frame == 1 then
    sound.play(tone)
  elseif frame == 60 then
    local quiet = sound.play(tone)
    sound.set_src_volume(quiet, 0.5)
  elseif frame == 120 then
    music = sound.play(tune)
  elseif frame == 200 then
    print("stream collected", sound.src_volume(music) == 0)
    return false
  end
  sound.update()
  return true
end

function play.render() return true end

function game_init()
  sound.init()
  tone = sound.load_sample("tone.wav")
  tune = sound.load_stream("tune.ogg")
  states.register("play", play)
  states.push("play")
end

function game_close()
  sound.free(tone)
  sound.free(tune)
  sound.close()
end
