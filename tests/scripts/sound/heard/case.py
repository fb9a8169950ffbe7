# What a game's sound calls sound like, recorded by OpenAL Soft's wave
# driver: a 440 Hz sample, the same at half volume through its source, a
# stream that scripts start without looping, heard once to its end, a
# one-second stream looping for three seconds without a gap, and a 5 ms
# click, as a sample and as a stream.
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


def longest_run(samples, quiet):
    longest = run = 0
    for v in samples:
        run = run + 1 if quiet(v) else 0
        longest = max(longest, run)
    return longest


def test(ctx):
    write_sine_wav(ctx.dir / "tone.wav", 440, 0.5)
    write_sine_ogg(ctx.dir / "tune.ogg", 550, 0.6)
    write_sine_ogg(ctx.dir / "loop.ogg", 440, 1.0)  # 440 whole periods: no step where it starts over
    write_sine_wav(ctx.dir / "click.wav", 2000, 0.005)
    write_sine_ogg(ctx.dir / "click.ogg", 2000, 0.005)
    (ctx.dir / "openal.conf").write_text(
        "[general]\nchannels = mono\nsample-type = int16\nfrequency = 44100\ndither = false\n"
        f"[wave]\nfile = {ctx.dir / 'heard.wav'}\n")
    r = ctx.run(env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": str(ctx.dir / "openal.conf")})
    assert r.status == 0, r.describe()
    assert "stream collected\ttrue" in r.stdout, r.describe()
    samples = read_mono16(ctx.dir / "heard.wav")
    heard = spans(samples)
    assert len(heard) >= 6, heard
    (a, b), (c, d), (e, f) = heard[:3]
    (i, j), (k, m) = heard[-2:]
    assert abs((b - a) / RATE - 0.5) < 0.01 and abs((d - c) / RATE - 0.5) < 0.01, heard
    assert abs(frequency(samples[a:b]) - 440) < 4, frequency(samples[a:b])
    assert abs(rms(samples[c:d]) / rms(samples[a:b]) - 0.5) < 0.02
    assert abs((f - e) / RATE - 0.6) < 0.02, heard
    assert abs(frequency(samples[e:f]) - 550) < 5, frequency(samples[e:f])

    # Both clicks are heard, each about as long as it is.
    for start, end in ((i, j), (k, m)):
        assert 0.003 < (end - start) / RATE < 0.02 and max(abs(v) for v in samples[start:end]) > 8000, heard

    # The loop is one stretch of sound with no zero sample beside another
    # (a mono frame is one sample), for the three seconds it was played;
    # unless frames came too far apart to refill the stream (a mono block
    # lasts 0.37 s), which would be the machine's gap, not the engine's.
    wait = float(r.stdout.split("longest wait\t")[1].split()[0])
    if wait > 300:
        print(f"frames {wait} ms apart: the loop's gaps are not checked")
        return
    assert len(heard) == 6, heard
    g, h = heard[3]
    assert 2.9 < (h - g) / RATE < 3.5, heard
    assert abs(frequency(samples[g:h]) - 440) < 4, frequency(samples[g:h])
    assert longest_run(samples[g:h], lambda v: v == 0) <= 1, longest_run(samples[g:h], lambda v: v == 0)
    assert longest_run(samples[g:h], lambda v: abs(v) < SILENT) <= 2, longest_run(samples[g:h], lambda v: abs(v) < SILENT)
