# Guide step 8: the whole game; as step 7, and the Language button turns
# every text to French (the Play button's label changes); base.loc lists
# the texts the game asked for.
import time

from guide.steps import check_menu_and_saves, driven, press, text_pixels

WINDOW = True
PLAY_LABEL = (300, 200, 660, 256)


def choose_french(env, window):
    time.sleep(0.5)
    press(env, window, 480, 396)  # Language


def test(ctx):
    english = check_menu_and_saves(ctx, "08-translations")
    french = driven(ctx, "08-translations", choose_french)
    assert text_pixels(french, PLAY_LABEL) != text_pixels(english, PLAY_LABEL), "the labels are French"
    base = (ctx.dir / "base.loc").read_text()
    assert '( Play Play )' in base and '( "Coins: %d" "Coins: %d" )' not in base, base
