# The anim script table: instances as userdata, refused when they are
# anything else or no longer live (also when a later instance took their
# block); anim.draw hands its arguments to
# sprsheet.draw_anim_centered. Unknown names are fatal.
from fatal_calls import check_fatal_calls
from values.results import run_table

EXPECTED = {
    "instance_type": "userdata",
    "start_frame": "0",
    "play": "4",
    "play_no_name": "error: bad argument #2 to 'play' (string expected, got no value)",
    "frame_nil": "error: bad argument #1 to 'frame' (anim instance expected, got nil)",
    "frame_table": "error: bad argument #1 to 'frame' (anim instance expected, got table)",
    "frame_full_userdata": "error: bad argument #1 to 'frame' (anim instance expected, got userdata)",
    "play_not_instance": "error: bad argument #1 to 'play' (anim instance expected, got string)",
    "draw_not_instance": "error: bad argument #1 to 'draw' (anim instance expected, got number)",
    "draw_short": "error: bad arguments to sprsheet.draw_anim_centered",
    "draw_only_instance": "error: bad arguments to sprsheet.draw_anim_centered",
    "draw_bad_pos": "error: bad arguments to sprsheet.draw_anim_centered",
    "deleted": "error: bad argument #1 to 'frame' (not a live anim instance)",
    "deleted_twice": "error: bad argument #1 to 'del' (not a live anim instance)",
    "other_still_live": "4",
    "after_close": "error: bad argument #1 to 'frame' (not a live anim instance)",
    "stale_after_reuse": "error: bad argument #1 to 'frame' (not a live anim instance)",
    "stale_del_after_reuse": "error: bad argument #1 to 'del' (not a live anim instance)",
    "new_in_reused_block": "0",
    "stale_after_reinit": "error: bad argument #1 to 'frame' (not a live anim instance)",
}

FATAL = [
    ('anim.init("anims.mml")\nanim.new("ghost")', "ERROR: No such anim ghost"),
    ('anim.init("anims.mml")\nanim.play(anim.new("hero"), "fly")', "ERROR: No such seq hero$fly to play"),
    ('anim.new("hero")', "ERROR: No such anim hero"),
    ('anim.init("quillon_scripts/main.lua")', "ERROR: Unable to parse anim desc quillon_scripts/main.lua"),
]


def test(ctx):
    r = run_table(ctx, EXPECTED)
    assert "Bytes still allocted" not in r.stderr, r.describe()
    check_fatal_calls(ctx, FATAL)
