-- Sound: the music, a stream looping for the whole game, and the effects:
-- mfx bundles (mfx.mml) of sounds and particle systems (particles.mml),
-- the thrust among them an ambient sound that swells while the engine
-- burns and fades after. The settings turn it all off or down.
local look = require("look")
local settings = require("settings")

local audio = {}
local MUSIC_VOLUME = 0.6
local music, music_src

function audio.init()
  sound.init()
  music = sound.load_stream("sounds/music.ogg")
  music_src = sound.play(music, true)
  log.info("demo: music playing")
end

-- Particles are drawn, so they start once the window is open.
function audio.init_effects()
  particles.init("", look.L_SPARKS)
  mfx.init("mfx.mml")
  audio.apply()
  log.info("demo: particles.mml and mfx.mml loaded")
end

-- Follows the settings: sound on or off, the volume.
function audio.apply()
  if settings.sound then sound.resume(music_src) else sound.pause(music_src) end
  sound.set_src_volume(music_src, MUSIC_VOLUME * settings.volume)
  mfx.snd_set_volume(settings.sound and settings.volume or 0)
end

-- An effect of mfx.mml at a place of the round.
function audio.effect(name, pos)
  mfx.trigger(name, pos)
end

-- Once a frame: refills the music's stream, collects finished plays, runs
-- delayed parts of effects and moves ambient sounds' levels.
function audio.update()
  mfx.update()
  sound.update()
end

function audio.close()
  mfx.close()
  particles.close()
  sound.free(music)
  sound.close()
end

return audio
