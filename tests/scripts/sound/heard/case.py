# What a game's sound calls sound like, recorded by OpenAL Soft's wave
# driver: a 440 Hz sample, the same at half volume through its source, and a
# stream that scripts start without looping, heard once to its end.
import math

from sound.audio_files import read_mono16, write_sine_ogg, write_sine_wav

RATE = 44100
SILENT = 100


def spans(samples):
    """(start, end) of each stretch of sound between 10 ms silences."""
    found, start, quiet = [], None, 0
    for i, v in enumerate(samples):
        if abs(v) >= SILENT:
            if start is None:
                start = i
            quiet = 0
        else:
            quiet += 1
            if start is not None and quiet == RATE // 100:
                found.append((start, i + 1 - quiet))
                start = None
    if start is not None:
        found.append((start, len(samples)))
    return found


def frequency(samples):
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return crossings / 2 / (len(samples) / RATE)


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples))


def test(ctx):
    write_sine_wav(ctx.dir / "tone.wav", 440, 0.5)
    write_sine_ogg(ctx.dir / "tune.ogg", 550, 0.6)
    (ctx.dir / "openal.conf").write_text(
        "[general]\nchannels = mono\nsample-type = int16\nfrequency = 44100\ndither = false\n"
        f"[wave]\nfile = {ctx.dir / 'heard.wav'}\n")
    r = ctx.run(env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": str(ctx.dir / "openal.conf")})
    assert r.status == 0, r.describe()
    assert "stream collected\ttrue" in r.stdout, r.describe()
    samples = read_mono16(ctx.dir / "heard.wav")
    heard = spans(samples)
    assert len(heard) == 3, heard
    (a, b), (c, d), (e, f) = heard
    assert abs((b - a) / RATE - 0.5) < 0.01 and abs((d - c) / RATE - 0.5) < 0.01, heard
    assert abs(frequency(samples[a:b]) - 440) < 4, frequency(samples[a:b])
    assert abs(rms(samples[c:d]) / rms(samples[a:b]) - 0.5) < 0.02
    assert abs((f - e) / RATE - 0.6) < 0.02, heard
    assert abs(frequency(samples[e:f]) - 550) < 5, frequency(samples[e:f])
