local show = require("show")
local registry = debug.getregistry()

show("close_before_init", function() return sound.close() end)
show("load_sample_before_init", function() return sound.load_sample("blip.wav") end)
local early = sound.load_stream("tune.ogg")
show("init", function() return sound.init() end)
show("stream_loaded_before_init", function() return sound.length(early) end)
show("init_again", function() return sound.init() end)

local tone = sound.load_sample("tone.wav")
local tune = sound.load_stream("tune.ogg")
show("sound_handle_mt", function() return getmetatable(tone) == registry["_SoundHandle.mt"] end)
show("length_sample", function() return sound.length(tone) end)
show("length_stream", function() return sound.length(tune) end)
show("volume", function() return sound.volume(tone) end)
show("set_volume", function() return sound.set_volume(tone, 0.5) end)
show("volume_after_set", function() return sound.volume(tone) end)

-- plays
show("play_no_args", function() return sound.play() end)
show("play_three_args", function() return sound.play(tone, true, 1) end)
show("play_not_handle", function() return sound.play(5) end)
local src = sound.play(tone)
show("source_handle_mt", function() return getmetatable(src) == registry["_SourceHandle.mt"] end)
show("src_volume", function() return sound.src_volume(src) end)
show("set_src_volume", function() return sound.set_src_volume(src, 0.25) end)
show("src_volume_after_set", function() return sound.src_volume(src) end)
show("pause", function() return sound.pause(src) end)
show("set_pos", function() return sound.set_pos(src, 0.5) end)
show("pos_paused", function() return sound.pos(src) end)
show("resume", function() return sound.resume(src) end)
local music = sound.play(tune)
show("pos_stream", function() return sound.pos(music) end)
show("set_pos_stream", function() sound.set_pos(music, 0.5) return sound.pos(music) end)
show("stream_volume_reaches_play", function() sound.set_volume(tune, 0.75) return sound.src_volume(music) end)

-- eight sources: the ninth play is skipped
local plays = {src, music}
for i = 3, 8 do plays[i] = sound.play(tone, true) end
show("ninth_play", function() return sound.play(tone) end)
for i = 1, 8 do sound.stop(plays[i]) end
show("play_after_stops", function() return type(sound.play(tone, false)) end)

-- a stopped play's handle is ignored from then on
show("stop_again", function() return sound.stop(src) end)
show("src_volume_stale", function() return sound.src_volume(src) end)
show("pos_stale", function() return sound.pos(src) end)
show("set_src_volume_stale", function() return sound.set_src_volume(src, 1) end)
show("pause_stale", function() return sound.pause(src) end)
show("resume_stale", function() return sound.resume(src) end)
show("set_pos_stale", function() return sound.set_pos(src, 0) end)

-- arguments
show("load_sample_no_path", function() return sound.load_sample() end)
show("load_stream_table", function() return sound.load_stream({}) end)
show("free_not_handle", function() return sound.free("tone.wav") end)
show("free_source_handle", function() return sound.free(src) end)
show("set_volume_text", function() return sound.set_volume(tone, "loud") end)
show("set_volume_no_volume", function() return sound.set_volume(tone) end)
show("volume_source_handle", function() return sound.volume(src) end)
show("length_nil", function() return sound.length(nil) end)
show("pause_sound_handle", function() return sound.pause(tone) end)
show("resume_number", function() return sound.resume(1) end)
show("stop_sound_handle", function() return sound.stop(tone) end)
show("set_src_volume_text", function() return sound.set_src_volume(src, "x") end)
show("src_volume_sound_handle", function() return sound.src_volume(tone) end)
show("set_pos_text", function() return sound.set_pos(src, "start") end)
show("pos_table", function() return sound.pos({}) end)

-- freed sounds
show("free", function() return sound.free(tone) end)
local blip = sound.load_sample("blip.wav")
show("reused_slot_is_live", function() return sound.length(blip) end)
show("free_again", function() return sound.free(tone) end)
show("length_freed", function() return sound.length(tone) end)
show("volume_freed", function() return sound.volume(tone) end)
show("set_volume_freed", function() return sound.set_volume(tone, 1) end)
show("play_freed", function() return sound.play(tone) end)
show("play_freed_bad_count", function() return sound.play(tone, true, 1) end)
show("reused_slot_still_live", function() return sound.length(blip) end)
sound.free(blip)
sound.free(tune)

show("close", function() return sound.close() end)
show("close_again", function() return sound.close() end)

-- Closed: a stream still loads (it needs the device only to play), nothing
-- plays, and sound.init starts from an empty table.
local kept = sound.load_stream("tune.ogg")
show("play_while_closed", function() return sound.play(kept) end)
show("load_sample_while_closed", function() return sound.load_sample("blip.wav") end)
sound.init()
show("handle_across_init", function() return sound.play(kept) end)

-- A play's handle from before sound.close names no play after sound.init.
local first = sound.load_sample("blip.wav")
local old_play = sound.play(first, true)
sound.close()
show("free_sample_while_closed", function() return sound.free(first) end)
sound.init()
local new_play = sound.play(sound.load_sample("blip.wav"), true)
sound.set_src_volume(old_play, 0.25)
show("source_across_init", function() return sound.src_volume(new_play) end)
sound.close()
