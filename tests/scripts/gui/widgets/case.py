# gui widgets in a real window with real pointer events (xdotool, sent by the
# game itself at fixed frames): a button that fades its highlight in while
# hovered and out after, answers one press-and-release once, a switch that
# flips on each press, a slider that follows a drag and stops at its ends;
# the default style read from a folder whose font names its atlas by its
# path from the game folder; the argument errors. The screenshots
# show the skin's images where the widgets stand and the white text.
from pathlib import Path

from values.results import run_table
from video_api.game_files import copy_gui_assets
from video_api.pixels import read_png

WINDOW = True
SHOTS = {"rest": 10, "lit": 40, "fading": 50, "faded": 90, "switch_on": 185, "slider_left": 270}
ENV = {"TREVAN_SCREENSHOT": ",".join(f"{name}.png:{frame}" for name, frame in SHOTS.items())}
ASSETS = Path(__file__).resolve().parents[4] / "assets"

EXPECTED = {
    "style_fields": "first_layer font second_layer src_button_down src_button_up src_slider "
                    "src_slider_knob_down src_slider_knob_up src_switch_off_down src_switch_off_up "
                    "src_switch_on_down src_switch_on_up text_color text_layer texture",
    "style_texture": "256x256",
    "style_font": "true",
    "style_colour": "1 1 1 1",
    "style_layers": "123",
    "style_rects": "1 26 129 50; 1 139 129 163; 1 51 197 67; 34 68 66 84; 1 68 33 84",
    "init_number": "error: bad guidesc",
    "init_layer_16": "error: bad guidesc",
    "init_layer_negative": "error: bad guidesc",
    "init_texture_number": "error: bad guidesc",
    "init_rect_missing": "error: bad guidesc",
    "init_colour_string": "error: bad guidesc",
    "init_font_number": "error: bad argument #1 to 'init' (_FontHandle.mt expected, got number)",
    "init_layer_text": "error: bad argument #1 to 'init' (number expected, got string)",
    "init_style": "nil",
    "button_bad_pos": "error: bad pos",
    "switch_bad_pos": "error: bad pos",
    "slider_bad_pos": "error: bad pos",
    "label_bad_pos": "error: bad pos",
    "state_bad_pos": "error: bad pos",
    "set_state_bad_pos": "error: bad pos",
    "button_no_text": "error: bad argument #2 to 'button' (string expected, got no value)",
    "slider_set_not_number": "error: bad argument #2 to 'slider_set_state' (number expected, got string)",
    "slider_never_drawn": "0.5",
    "slider_unclamped": "1.5",
    "switch_never_drawn": "false",
    "switch_truthy": "true",
    "switch_nil": "false",
    "button_result": "false",
    "rest": "false 0.5",
    "button_clicks": "1",
    "switch_first": "true true",
    "switch_second": "false",
    "switch_third": "true",
    "slider_press": "0.25",
    "slider_drag": "0.75",
    "slider_right_edge": "1",
    "slider_past_right": "1",
    "slider_left_edge": "0",
    "slider_past_left": "0 0",
}


def texel(skin, x, y):
    return skin.rgb(x, y)


def between(c, a, b):
    """Every channel of c strictly between those of a and b (where they differ)."""
    return all(min(x, y) < z < max(x, y) for x, y, z in zip(a, b, c) if abs(x - y) > 8)


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def test(ctx):
    # The style's folder "skin/" holds gui.png and nova.bft; the font names
    # its atlas by its path from the game folder, "skin/blk.png".
    copy_gui_assets(ctx.dir, "skin/", "skin/blk.png")
    r = run_table(ctx, EXPECTED)
    skin = read_png(ASSETS / "gui.png")
    shots = {}
    for name in SHOTS:
        assert r.read(f"{name}.png") is not None, f"no {name}.png\n" + r.describe()
        shots[name] = read_png(ctx.dir / f"{name}.png")

    # Window pixel (40 + x - 1, 40 + y - 1) shows skin texel (x, y) of the
    # image drawn at (40, 40); the body of each panel at its texel (21, 13).
    up, down = texel(skin, 21, 13), texel(skin, 21, 26 + 12)
    wrong = []

    def expect(shot, label, x, y, ok, want):
        got = shots[shot].rgb(x, y)
        if not ok(got):
            wrong.append(f"{shot}: {label} at ({x}, {y}): expected {want}, got {got}")

    button = (40 + 20, 40 + 12)
    expect("rest", "button up", *button, lambda c: near(c, up), up)
    expect("lit", "button fully lit", *button, lambda c: near(c, down), down)
    expect("fading", "button fading out", *button, lambda c: between(c, up, down), f"between {up} and {down}")
    expect("faded", "button back at rest", *button, lambda c: near(c, up), up)
    expect("rest", "rounded corner", 40, 40, lambda c: near(c, (0, 0, 0)), (0, 0, 0))
    expect("rest", "switch off", 40 + 20, 100 + 12, lambda c: near(c, up), up)
    expect("switch_on", "switch on", 40 + 20, 100 + 12, lambda c: near(c, down), down)

    # The slider's knob: its light body 6 texels in, at the middle at rest
    # and at the track's left end after the drag.
    knob = texel(skin, 1 + 6, 68 + 8)
    middle = 40 + (196 - 32) // 2 + 6
    expect("rest", "knob in the middle", middle, 168, lambda c: near(c, knob), knob)
    expect("slider_left", "knob at the left end", 40 + 6, 168, lambda c: near(c, knob), knob)
    expect("slider_left", "track where the knob was", middle, 168, lambda c: not near(c, knob), "not the knob")

    # White text: inside the button, and the label below the slider.
    def white_in(shot, x0, y0, x1, y1):
        img = shots[shot]
        return sum(1 for y in range(y0, y1) for x in range(x0, x1)
                   if all(v > 235 for v in img.rgb(x, y)))
    if white_in("rest", 40, 40, 168, 64) < 10:
        wrong.append("rest: no white text on the button")
    if white_in("rest", 40, 190, 120, 210) < 10:
        wrong.append("rest: no white label text")
    if white_in("rest", 168, 40, 260, 64) > 0:
        wrong.append("rest: white beside the button")
    assert not wrong, "\n".join(wrong) + "\n" + r.describe()
