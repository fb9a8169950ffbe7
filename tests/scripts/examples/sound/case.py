# examples/sound: the music plays from the first frames, heard through
# OpenAL Soft's wave driver, and the volume bar shows its 60 %.
from examples.example_run import count, run_example
from sound.audio_files import read_mono16

WINDOW = True


def test(ctx):
    conf = ctx.dir.parent / "openal.conf"
    heard = ctx.dir.parent / "heard.wav"
    conf.write_text("[general]\nchannels = mono\nsample-type = int16\nfrequency = 44100\n"
                    f"[wave]\nfile = {heard}\n")
    r, shot = run_example(ctx, "sound", shot=60, frames=90,
                          env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": str(conf)})
    samples = read_mono16(heard)
    loud = sum(1 for v in samples if abs(v) > 2000)
    assert loud > len(samples) // 4, f"the music is heard ({loud} of {len(samples)} samples)"
    blue = lambda p: p[2] > 200 and p[1] > 150 and p[0] < 150
    # The bar's inside runs from 84 to 84 + 472 * 0.6 window pixels.
    assert count(shot, (90, 170, 360, 190), blue) > 4000, "the filled part of the bar"
    assert count(shot, (400, 170, 550, 190), blue) == 0, "the empty part of the bar"
