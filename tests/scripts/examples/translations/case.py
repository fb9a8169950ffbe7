# examples/translations: chosen German on the command line, every text
# comes out translated; base.loc lists the texts asked for, for the next
# translator; pressed L goes on to English, as the game's own texts.
import time

from examples.example_run import count, play_example, run_example, xdotool

WINDOW = True


def press_l(env, window):
    time.sleep(0.3)
    xdotool(env, "key", "l")


def test(ctx):
    r, shot = run_example(ctx, "translations", shot=10, args=["lang/de.loc"])
    assert "translations example: Hallo, Reisender" in r.log, r.describe()
    assert "Can't translate" not in r.log, r.describe()
    assert count(shot, (0, 30, 400, 70), lambda p: p[0] > 150) > 300, "the greeting"
    base = (r.dir / "base.loc").read_text()
    for text in ("Hello, traveller", "Gems: %d", "Press L to change the language"):
        assert f'( "{text}" "{text}" )' in base, base
    play_example(ctx, "translations", "Translations", press_l)
    log = (ctx.dir / "trevan.log").read_text()
    assert "translations example: Bonjour, voyageur" in log, log
