# Files the sound table cannot play and a full sound table end the game with
# their log line; a missing device does not: the game plays on silently.
from fatal_calls import check_fatal_calls
from sound.audio_files import wav_bytes, write_sine_wav

CALLS = [
    ('sound.init() sound.load_sample("missing.wav")', "ERROR: Unable to open file missing.wav"),
    ('sound.init() sound.load_sample("24bit.wav")', "ERROR: Bad sound format"),
    ('sound.init() sound.load_sample("3ch.wav")', "ERROR: Bad sound format"),
    ('sound.init() sound.load_sample("claims_4gib.wav")', "ERROR: File reading error. Unexpected EOF?"),
    ('sound.init() sound.load_stream("not.ogg")', "ERROR: Unable to open ogg vorbis file not.ogg"),
    ('sound.init() sound.load_stream("missing.ogg")', "ERROR: Unable to open ogg vorbis file missing.ogg"),
    ('sound.init() for i = 1, 65 do sound.load_sample("ok.wav") end', "ERROR: Sound pool overflow"),
]


def test(ctx):
    (ctx.dir / "quillon_scripts").mkdir()
    write_sine_wav(ctx.dir / "ok.wav", 440, 0.01)
    (ctx.dir / "24bit.wav").write_bytes(wav_bytes(1, 24, 44100, bytes(6)))
    (ctx.dir / "3ch.wav").write_bytes(wav_bytes(3, 16, 44100, bytes(6)))
    (ctx.dir / "claims_4gib.wav").write_bytes(wav_bytes(2, 16, 44100, b"", data_length=0xFFFFFFF0))
    (ctx.dir / "not.ogg").write_bytes(b"OggS, but not an ogg vorbis stream")
    check_fatal_calls(ctx, CALLS)

    # OpenAL Soft's wave driver without a file to write is a device that
    # cannot open.
    (ctx.dir / "quillon_scripts" / "main.lua").write_text(
        'sound.init()\n'
        'local play = sound.play(sound.load_sample("ok.wav"), true)\n'
        'print("went on", sound.src_volume(play))\n')
    r = ctx.run(env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": "/nonexistent"})
    assert r.status == 0 and "went on\t1" in r.stdout, r.describe()
    warnings = [line for line in r.log_lines if line.startswith(("WARNING", "ERROR")) and "empty state stack" not in line]
    assert warnings == ["WARNING: Unable to open audio device: the game plays without sound"], r.describe()
