-- Sound: the music, a stream looping for the whole game, and the effects,
-- samples played at the settings' volume unless sound is off.
local settings = require("settings")

local audio = {}
local MUSIC_VOLUME = 0.6
local EFFECTS = {"pickup", "hit", "explosion"}
local sfx = {}
local music, music_src

function audio.init()
  sound.init()
  for _, name in ipairs(EFFECTS) do sfx[name] = sound.load_sample("sounds/" .. name .. ".wav") end
  music = sound.load_stream("sounds/music.ogg")
  music_src = sound.play(music, true)
  audio.apply()
  log.info("demo: music playing")
end

-- Follows the settings: sound on or off, the volume.
function audio.apply()
  if settings.sound then sound.resume(music_src) else sound.pause(music_src) end
  sound.set_src_volume(music_src, MUSIC_VOLUME * settings.volume)
end

function audio.play(name)
  if not settings.sound then return end
  local src = sound.play(sfx[name])
  if src then sound.set_src_volume(src, settings.volume) end
end

-- Once a frame: refills the music's stream, collects finished plays.
function audio.update()
  sound.update()
end

function audio.close()
  for _, name in ipairs(EFFECTS) do sound.free(sfx[name]) end
  sound.free(music)
  sound.close()
end

return audio
