# The sound table's results and messages: init and close guards, lengths and
# volumes, play forms, the ninth play skipped, stale source handles ignored,
# every argument error, freed sound handles refused even after their slot
# went to a new sound, handles of a table sound.init emptied refused and
# source handles from before a sound.close naming no later play; nothing
# plays while sound is closed.
from sound.audio_files import write_sine_ogg, write_sine_wav
from values.results import run_table

BAD = "error: bad argument #{} to '{}' ({} expected, got {})"

EXPECTED = {
    "close_before_init": "error: sound not initialized",
    "load_sample_before_init": "error: sound not initialized",
    "init": "nil",
    "stream_loaded_before_init": "error: freed handle passed to sound.length",
    "init_again": "error: sound already initialized",
    "sound_handle_mt": "true",
    "length_sample": "1",
    "length_stream": "0",
    "volume": "1",
    "set_volume": "nil",
    "volume_after_set": "0.5",
    # plays
    "play_no_args": "error: wrong number of arguments provided to sound.play",
    "play_three_args": "error: wrong number of arguments provided to sound.play",
    "play_not_handle": BAD.format(1, "play", "_SoundHandle.mt", "number"),
    "source_handle_mt": "true",
    "src_volume": "0.5",
    "set_src_volume": "nil",
    "src_volume_after_set": "0.25",
    "pause": "nil",
    "set_pos": "nil",
    "pos_paused": "0.5",
    "resume": "nil",
    "pos_stream": "0",
    "set_pos_stream": "0",
    "stream_volume_reaches_play": "0.75",
    "ninth_play": "nil",
    "play_after_stops": "userdata",
    # stale source handles
    "stop_again": "nil",
    "src_volume_stale": "0",
    "pos_stale": "0",
    "set_src_volume_stale": "nil",
    "pause_stale": "nil",
    "resume_stale": "nil",
    "set_pos_stale": "nil",
    # arguments
    "load_sample_no_path": BAD.format(1, "load_sample", "string", "no value"),
    "load_stream_table": BAD.format(1, "load_stream", "string", "table"),
    "free_not_handle": BAD.format(1, "free", "_SoundHandle.mt", "string"),
    "free_source_handle": BAD.format(1, "free", "_SoundHandle.mt", "userdata"),
    "set_volume_text": BAD.format(2, "set_volume", "number", "string"),
    "set_volume_no_volume": BAD.format(2, "set_volume", "number", "no value"),
    "volume_source_handle": BAD.format(1, "volume", "_SoundHandle.mt", "userdata"),
    "length_nil": BAD.format(1, "length", "_SoundHandle.mt", "nil"),
    "pause_sound_handle": BAD.format(1, "pause", "_SourceHandle.mt", "userdata"),
    "resume_number": BAD.format(1, "resume", "_SourceHandle.mt", "number"),
    "stop_sound_handle": BAD.format(1, "stop", "_SourceHandle.mt", "userdata"),
    "set_src_volume_text": BAD.format(2, "set_src_volume", "number", "string"),
    "src_volume_sound_handle": BAD.format(1, "src_volume", "_SourceHandle.mt", "userdata"),
    "set_pos_text": BAD.format(2, "set_pos", "number", "string"),
    "pos_table": BAD.format(1, "pos", "_SourceHandle.mt", "table"),
    # freed sounds
    "free": "nil",
    "reused_slot_is_live": "0.25",
    "free_again": "error: freed handle passed to sound.free",
    "length_freed": "error: freed handle passed to sound.length",
    "volume_freed": "error: freed handle passed to sound.volume",
    "set_volume_freed": "error: freed handle passed to sound.set_volume",
    "play_freed": "error: freed handle passed to sound.play",
    "play_freed_bad_count": "error: wrong number of arguments provided to sound.play",
    "reused_slot_still_live": "0.25",
    "close": "nil",
    "close_again": "error: sound not initialized",
    "play_while_closed": "nil",
    "load_sample_while_closed": "error: sound not initialized",
    "handle_across_init": "error: freed handle passed to sound.play",
    "free_sample_while_closed": "nil",
    "source_across_init": "1",
}


def test(ctx):
    write_sine_wav(ctx.dir / "tone.wav", 440, 1.0, channels=2)
    write_sine_wav(ctx.dir / "blip.wav", 880, 0.25)
    write_sine_ogg(ctx.dir / "tune.ogg", 550, 1.0)
    r = run_table(ctx, EXPECTED)
    warnings = [line for line in r.log_lines if line.startswith("WARNING") and "empty state stack" not in line]
    assert warnings == ["WARNING: Skipping sound", "WARNING: sound_play_ex: sound is not initialized, play skipped"], r.log
    assert "Bytes still allocted" not in r.stderr, r.describe()
