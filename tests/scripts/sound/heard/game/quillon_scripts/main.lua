-- Plays a tone, the same tone at half its volume, a stream started without
-- a loop argument, a one-second stream looping for three seconds, then a
-- 5 ms click as a sample and as a stream; OpenAL Soft's wave driver records
-- what is heard.
local tone, tune, loop_tune, click, click_stream
local music, looping, loop_started, loop_stopped
local frame = 0
local play = {}
-- The longest wait between two frames while the loop plays: a machine too
-- busy to refill a stream in time leaves gaps that are not the engine's.
local last_frame_ms, longest_wait = nil, 0

function play.update()
  frame = frame + 1
  if loop_started and not loop_stopped then
    local now = time.ms_current()
    longest_wait = math.max(longest_wait, now - (last_frame_ms or now))
    last_frame_ms = now
  end
  if frame == 1 then
    sound.play(tone)
  elseif frame == 60 then
    local quiet = sound.play(tone)
    sound.set_src_volume(quiet, 0.5)
  elseif frame == 120 then
    music = sound.play(tune)
  elseif frame == 200 then
    print("stream collected", sound.src_volume(music) == 0)
    looping = sound.play(loop_tune, true)
    loop_started = time.ms_current()
  elseif loop_stopped == nil and loop_started and time.ms_current() - loop_started >= 3000 then
    sound.stop(looping)
    loop_stopped = frame
  elseif loop_stopped and frame == loop_stopped + 30 then
    sound.play(click)
  elseif loop_stopped and frame == loop_stopped + 60 then
    sound.play(click_stream)
  elseif loop_stopped and frame == loop_stopped + 100 then
    print("longest wait", longest_wait)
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
  loop_tune = sound.load_stream("loop.ogg")
  click = sound.load_sample("click.wav")
  click_stream = sound.load_stream("click.ogg")
  states.register("play", play)
  states.push("play")
end

function game_close()
  for _, snd in ipairs({tone, tune, loop_tune, click, click_stream}) do sound.free(snd) end
  sound.close()
end
