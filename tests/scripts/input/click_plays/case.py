# A 5 ms click (a touchpad tap) starts a sound, and the sound is heard:
# recorded through OpenAL Soft's wave driver while xdotool clicks.
import os
import subprocess
import time

from runner import PrivateDisplay
from sound.audio_files import read_mono16, write_sine_wav

WINDOW = True


def _xdotool(env, *args):
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, f"xdotool {args}: {done.stderr}"
    return done.stdout.strip()


def test(ctx):
    write_sine_wav(ctx.dir / "click.wav", 2000, 0.05)
    conf = ctx.dir / "openal.conf"
    conf.write_text("[general]\nchannels = mono\nsample-type = int16\nfrequency = 44100\n"
                    f"[wave]\nfile = {ctx.dir / 'heard.wav'}\n")
    ctx.display = ctx.display or PrivateDisplay()
    env = dict(os.environ, DISPLAY=ctx.display.name, ALSOFT_DRIVERS="wave", ALSOFT_CONF=str(conf),
               SDL_AUDIODRIVER="dummy")
    game = subprocess.Popen([ctx.trevan], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        window = _xdotool(env, "search", "--sync", "--onlyvisible", "--name", "click plays").split()[0]
        _xdotool(env, "mousemove", "--sync", "--window", window, "80", "60")
        time.sleep(0.3)
        _xdotool(env, "mousedown", "1", "sleep", "0.005", "mouseup", "1")
        out, err = game.communicate(timeout=30)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()
    assert game.returncode == 0, out + err
    assert "played" in out, out + err
    samples = read_mono16(ctx.dir / "heard.wav")
    loud = sum(1 for v in samples if abs(v) > 8000)
    assert loud > 200, f"the click's sound was not heard ({loud} loud samples)\n{out}{err}"
