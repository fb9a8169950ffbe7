# Hostile scripts: every engine function called at random with odd values
# and live handles (see the game's main script) raises script errors at
# worst; the game runs to its end, and under the sanitizer build no call
# reads or writes outside its memory.
import re

from sound.audio_files import write_sine_ogg, write_sine_wav
from tilemap.btm import write_btm
from video_api.game_files import write_texture_owners

WINDOW = True
TIMEOUT = 300


def test(ctx):
    write_texture_owners(ctx.dir)
    write_btm(ctx.dir / "map.btm", 8, 4, 4, ["small.png"], [("ground", [1, 2, 3, 1] * 4)],
              solid=[(1, 1)], objects=[(1, 2, 2)])
    write_sine_wav(ctx.dir / "s.wav", 440, 0.2)
    write_sine_ogg(ctx.dir / "s.ogg", 440, 0.5)
    (ctx.dir / "sheet.mml").write_text(
        "( sprsheet _\n    ( img crate ( tex quad.png ) ( src 0,0,32,32 ) )\n"
        "    ( anim hero_run ( tex quad.png ) ( src 0,0,8,8 ) ( frames 6 ) ( offset 8,0 ) )\n)\n")
    r = ctx.run()
    assert r.status == 0, r.describe()
    m = re.search(r"(\d+) functions, (\d+) calls, (\d+) raised", r.stdout)
    assert m, r.describe()
    functions, calls, raised = map(int, m.groups())
    assert functions > 150 and calls == 9000, r.describe()
    # Most calls are refused, but live handles make a fair share succeed.
    assert 0 < raised < calls, r.describe()
    assert "runtime error" not in r.stderr, r.describe()
