# The demo's sound as heard: a short autoplay (the title and the start of a
# round) through OpenAL Soft's wave driver, which writes what it mixes to a
# file. The music plays from the first frames, so the recording is not silent.
import math

from demo.demo_run import copy_demo, run_autoplay
from sound.audio_files import read_mono16

WINDOW = True
TIMEOUT = 180


def test(ctx):
    copy_demo(ctx)
    (ctx.dir / "openal.conf").write_text(
        "[general]\nchannels = mono\nsample-type = int16\nfrequency = 44100\n"
        f"[wave]\nfile = {ctx.dir / 'heard.wav'}\n")
    r = run_autoplay(ctx, shots={}, frame_cap=200,
                     env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": str(ctx.dir / "openal.conf")})
    assert "INFO: demo: music playing" in r.log, r.describe()
    samples = read_mono16(ctx.dir / "heard.wav")
    seconds = len(samples) / 44100
    rms = math.sqrt(sum(v * v for v in samples) / max(1, len(samples)))
    loud = sum(abs(v) > 1000 for v in samples) / max(1, len(samples))
    print(f"heard {seconds:.1f} s, rms {rms:.0f}, {loud:.0%} of samples above 1000")
    assert seconds > 1 and rms > 300 and loud > 0.1, f"silent? {seconds} s, rms {rms}, loud {loud}\n" + r.describe()
