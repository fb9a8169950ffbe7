# A 5 ms click (a touchpad tap) starts a sound, and the sound is heard:
# recorded through OpenAL Soft's wave driver while xdotool clicks.
import os
import subprocess
import time

from runner import PrivateDisplay, xdotool
from sound.audio_files import read_mono16, write_sine_wav

WINDOW = True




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
        window = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "click plays").split()[0]
        xdotool(env, "mousemove", "--sync", "--window", window, "80", "60")
        time.sleep(0.3)
        xdotool(env, "mousedown", "1", "sleep", "0.005", "mouseup", "1")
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
