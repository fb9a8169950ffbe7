# The demo game (examples/demo) playing itself, as scripts/demo.sh runs it
# without a screen: every scene in turn (title, a round, the pause, the
# options, back to the title with the round saved, Continue, the round to
# its end, game over, Quit), checked through the lines the demo and the
# engine's modules log and through two screenshots (the title and a round).
# The score goes to a local server (-post URL); a second, short run finds
# the settings and scores the first one kept. Prints the slowest frame's
# work time.
import json
import re

from demo.demo_run import copy_demo, run_autoplay
from demo.score_server import ScoreServer
from video_api.pixels import read_png

WINDOW = True
TIMEOUT = 240

SCENES = [
    r"demo: settings loaded from autoplay.kvs: sound on, volume 80%, language en, best scores none",
    r"demo: started in autoplay",
    r"demo: title menu: Play, Options, Quit",
    r"demo: new game",
    r"demo: gem collected, score 10",
    r"demo: paused with score \d+",
    r"demo: options: sound off, volume 50%, language de",
    r"demo: options: sound on, volume 50%, language de",
    r"demo: saved the game for later",
    r"demo: title menu: Spielen, Weiterspielen, Optionen, Beenden",
    r"demo: the saved round waits, paused",
    r"demo: continued the saved game",
    r"demo: hit, shields \d",
    r"demo: round over, (time up|ship lost), score \d+",
    r"demo: game over, score \d+, best \d+",
    r"demo: score \d+ posted, answer 200",
    r"demo: title menu: Spielen, Optionen, Beenden",
    r"demo: quit from the title after \d+ frames",
    r"demo: slowest frame work \d+ ms",
    r"demo: closed",
]

# What each module of the engine writes to the log while the demo runs.
MODULES = {
    "sound": [r"INFO: Sound initialized", r"INFO: Loading sound stream sounds/music.ogg",
              r"INFO: demo: music playing", r"INFO: Sound closed"],
    # mfx loads the effects' samples.
    "particles, mfx": [r"INFO: Loading sound from file sounds/pickup.wav",
                       r"INFO: Loading sound from file sounds/thrust.wav",
                       r"demo: particles.mml and mfx.mml loaded"],
    "tilemap": [r"INFO: Loaded texture from file levels/station_0.png",
                r"demo: level levels/station.btm, 1920x608 pixels, 6 gem places"],
    # The ship's contacts with gems and asteroids come from the coldet world.
    "coldet": [r"demo: gem collected", r"demo: hit, shields 2"],
    "gui": [r"INFO: Loaded texture from file gui.png", r"INFO: Loading font from file nova.bft"],
    "keyval": [r"INFO: keyval db flushed"],
    "http": [r"INFO: http initialized"],
}


def _in_order(log, patterns):
    pos = 0
    for p in patterns:
        m = re.compile(p).search(log, pos)
        assert m, f"missing, in this order: {p}"
        pos = m.end()


def _count(image, box, test):
    left, top, right, bottom = box
    return sum(test(*image.rgb(x, y)) for y in range(top, bottom) for x in range(left, right))


def golden(r, g, b): return r > 200 and g > 140 and b < 140
def light(r, g, b): return r > 170 and g > 170 and b > 170
def night(r, g, b): return r < 60 and g < 60 and b < 90
def pale(r, g, b): return b > 150 and r + g + b > 450
def slate(r, g, b): return 35 < r < 100 and 50 < g < 110 and 70 < b < 130


def _title_shot(image):
    # STAR HARVEST in gold across the top, the menu's gui buttons (slate
    # blue from the skin, pale letters) below the ship, and the night sky
    # everywhere else.
    assert _count(image, (150, 80, 650, 140), golden) > 2000, "the title's golden letters"
    assert _count(image, (330, 370, 470, 490), slate) > 3 * 128 * 12, "the menu's three buttons"
    assert _count(image, (330, 370, 470, 490), pale) > 120, "the buttons' labels"
    assert _count(image, (0, 0, 800, 600), night) > 800 * 600 * 0.6, "mostly night sky"


def _play_shot(image):
    # The HUD's white score top-left, the ship's light hull somewhere in the
    # middle of the screen (the camera follows it), and the night sky.
    assert _count(image, (10, 8, 120, 30), light) > 40, "the score in the top-left corner"
    assert _count(image, (150, 100, 650, 500), light) > 60, "the ship near the middle"
    assert _count(image, (0, 0, 800, 600), night) > 800 * 600 * 0.5, "mostly night sky"


def _posted(r, server):
    score = int(re.search(r"demo: game over, score (\d+)", r.log).group(1))
    assert len(server.bodies) == 1, server.bodies
    path, content_type, body = server.bodies[0]
    assert path == "/scores" and content_type == "application/json", server.bodies
    assert json.loads(body) == {"game": "star harvest", "score": score}, body
    return score


def _kept(ctx, score):
    # The settings the autoplay chose and its score, read back from keyval.
    r = run_autoplay(ctx, shots={}, frame_cap=5)
    kept = f"demo: settings loaded from autoplay.kvs: sound on, volume 50%, language de, best scores {score}"
    assert kept in r.log, r.describe()


def _translated(ctx):
    # Every text shown had its German translation, and base.loc lists them
    # all for translators.
    base = (ctx.dir / "base.loc").read_text()
    german = (ctx.dir / "lang" / "de.loc").read_text()
    for text in re.findall(r'^    \( ("[^"]*"|\S+) ', base, re.M):
        assert text in german, f"{text} is not translated in lang/de.loc"


def test(ctx):
    copy_demo(ctx)
    server = ScoreServer()
    try:
        r = run_autoplay(ctx, shots={"title.png": 40, "play.png": 250}, args=["-post", server.url])
    finally:
        server.close()
    where = r.describe()
    try:
        assert "Can't translate" not in r.log
        _in_order(r.log, SCENES)
        for module, lines in MODULES.items():
            try:
                _in_order(r.log, lines)
            except AssertionError as failure:
                raise AssertionError(f"{module}: {failure}") from None
        assert "ERROR" not in r.log and "Bytes still allocted" not in r.stderr
        _title_shot(read_png(ctx.dir / "title.png"))
        _play_shot(read_png(ctx.dir / "play.png"))
        score = _posted(r, server)
        _translated(ctx)
    except AssertionError as failure:
        raise AssertionError(f"{failure}\n{where}") from None
    slowest = re.search(r"demo: slowest frame work (\d+) ms over (\d+) frames", r.log)
    print(f"slowest frame work time: {slowest.group(1)} ms over {slowest.group(2)} frames")
    _kept(ctx, score)
