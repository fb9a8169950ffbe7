# Callbacks of coldet.process and the queries may remove, create and move
# objects and close the world; removals and the close take effect when the
# world call returns, and a callback's error reaches the caller with the world
# left whole.
from values.results import run_table

EXPECTED = {
    "pairs": "9",
    "remove_in_process": "false true freed handle passed to cdobj.pos",
    "create_in_process": "1 2 3 3",
    "move_in_process": "vec2(5, 5) vec2(105, 5) 0",
    "close_in_process": "1 freed handle passed to coldet.query_circle / freed handle passed to cdobj.pos",
    "close_in_query": "1 1 freed handle passed to coldet.process",
    "close_in_nested_query": "1 nil",
    "error_in_process": "error: boom",
    "error_in_query": "error: bang",
    "after_error": "2 0",
    "nested_process": "error: coldet.process called from a callback of the same world",
    "nested_other_world": "2",
    "wrap_pair_positions": "vec2(-2, 50) vec2(0, 50) vec2(98, 50)",
}


def test(ctx):
    r = run_table(ctx, EXPECTED)
    assert "Bytes still allocted" not in r.stderr, r.describe()
