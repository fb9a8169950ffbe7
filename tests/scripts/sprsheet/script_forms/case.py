# The sprsheet script table without a window: handles, frame counts, every
# argument error, and the fatal paths (each a run of its own).
from fatal_calls import check_fatal_calls
from values.results import run_table

BAD = "error: bad arguments to sprsheet."
EXPECTED = {
    "handle_type": "userdata",
    "handle_mt": "true",
    "frames_by_name": "6",
    "frames_by_handle": "6",
    "frames_by_number": "3",
    "get_not_image": "error: bad argument #1 to 'get' (_SprHandle.mt expected, got table)",
    "get_handle_not_name": "error: bad argument #1 to 'get_handle' (string expected, got no value)",
    "draw_short": BAD + "draw",
    "draw_long": BAD + "draw",
    "draw_dest_text": BAD + "draw",
    "draw_bad_color": BAD + "draw",
    "draw_layer_text": "error: bad argument #2 to 'draw' (number expected, got string)",
    "draw_anim_short": BAD + "draw_anim",
    "draw_anim_dest": BAD + "draw_anim",
    "draw_anim_frame_text": "error: bad argument #2 to 'draw_anim' (number expected, got string)",
    "centered_short": BAD + "draw_centered",
    "centered_rect_pos": BAD + "draw_centered",
    "centered_one_text": BAD + "draw_centered",
    "centered_two_text": BAD + "draw_centered",
    "centered_rotation_text": "error: bad argument #4 to 'draw_centered' (number expected, got string)",
    "centered_three_color": BAD + "draw_centered",
    "anim_centered_long": BAD + "draw_anim_centered",
    "anim_centered_short": BAD + "draw_anim_centered",
}

FATAL = [
    ('sprsheet.init("sheet.mml")\nsprsheet.get_handle("nope")', "ERROR: Sprite nope does not exist"),
    ('sprsheet.draw("crate", 0, vec2(1, 2))', "ERROR: Sprite crate does not exist"),
    ('sprsheet.init("bad_root.mml")', "ERROR: Invalid sprsheet desc bad_root.mml"),
    ('sprsheet.init("sheet.mml")\nsprsheet.anim_frames("crate")', "ERROR: Anim is a sprite"),
    ('sprsheet.init("sheet.mml")\nsprsheet.get(sprsheet.get_handle("hero_run"))',
     "ERROR: Sprite is an animation"),
]


def test(ctx):
    run_table(ctx, EXPECTED)
    check_fatal_calls(ctx, FATAL)
