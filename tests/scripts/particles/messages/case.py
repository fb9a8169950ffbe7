# Messages of the particles and mfx tables: layers checked as unsigned,
# argument counts checked before anything else, positions that are not vec2,
# and mfx calls that do nothing (before init, or with four arguments).
from values.results import run_table

WINDOW = True

EXPECTED = {
    "init_layer_16": "error: bad layer",
    "init_layer_negative": "error: bad layer",
    "init_layer_text": "error: bad argument #2 to 'init' (number expected, got string)",
    "init_prefix_table": "error: bad argument #1 to 'init' (string expected, got table)",
    "spawn_one_arg": "error: wrong number of arguments provided to particles.spawn",
    "spawn_four_args": "error: wrong number of arguments provided to particles.spawn",
    "spawn_number_pos": "error: bad pos",
    "spawn_xy_pos": "error: bad pos",
    "spawn_dir_text": "error: bad argument #3 to 'spawn' (number expected, got string)",
    "spawn": "nil",
    "spawn_with_dir": "nil",
    "update_two_args": "error: wrong number of arguments provided to particles.update",
    "update": "nil",
    "update_time": "nil",
    "draw": "nil",
    "close": "nil",
    "mfx_volume_before_init": "1",
    "mfx_trigger_number_pos": "error: bad arguments to mfx.trigger",
    "mfx_trigger_before_init": "nil",
    "mfx_trigger_four_args": "nil",
    "mfx_set_volume": "0.5",
    "mfx_set_volume_text": "error: bad argument #1 to 'snd_set_volume' (number expected, got string)",
    "mfx_ambient_no_level": "error: bad argument #2 to 'snd_ambient' (number expected, got no value)",
    "mfx_update": "nil",
    "mfx_close": "nil",
}


def test(ctx):
    from video_api.pixels import write_png
    write_png(ctx.dir / "dot.png", 8, 8, lambda x, y: (255, 255, 255, 255))
    r = run_table(ctx, EXPECTED)
    assert "Bytes still allocted" not in r.stderr, r.describe()
