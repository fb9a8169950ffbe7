# Registration and stack limits raise script errors instead of writing past
# the tables; out-of-range queries answer nil or 0.
from values.results import run_table

EXPECTED = {
    "register_returns_name": "s1",
    "name_of_15": "fifteen_chars_x",
    "name_of_16": "error: State name is too long!",
    "name_with_zero": "error: State name is too long!",
    "name_not_string": "error: bad argument #1 to 'register' (string expected, got table)",
    "top_empty": "nil",
    "at_empty": "nil",
    "time_empty": "0",
    "time_unregistered": "0",
    "time_never_on_top": "0",
    "time_two_args": "error: bad args to states.time",
    "pop_empty": "error: States stack is already empty!",
    "replace_empty": "error: Trying to replace the top of empty stack!",
    "replace_unknown": "error: No such state!",
    "push_unknown": "error: No such state!",
    "prerender_number": "error: wrong callback type",
    "prerender_nothing": "error: wrong callback type",
    "prerender_nil": "nil",
    "register_33rd": "error: Too many states registered!",
    "push_16": "16",
    "push_17th": "error: States stack is full!",
    "size_after_17th": "16",
    "top": "s16",
    "at_0": "s16",
    "at_1": "s15",
    "at_15": "s1",
    "at_16": "nil",
    "at_minus_1": "nil",
    "replace_known": "s20",
    "load_onto_full": "false",
}


def test(ctx):
    # A good one-entry file: there is no room for it.
    (ctx.dir / "any.msv").write_bytes(b"MSV0\x01\0\0\0\x02\0\0\0s1\0\0\0\0")
    run_table(ctx, EXPECTED)
