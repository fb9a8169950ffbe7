# The mml script table: MML text to node tables and back, the errors of
# both directions, and files.
from fatal_calls import check_fatal_calls
from values.results import run_table

EXPECTED = {
    "read_nested": "(r _(a 1)(b 2(c 3)))",
    "leaf_has_no_childs": "nil",
    "values_are_strings": "string",
    "escapes_and_quotes": "true",
    "read_unbalanced": "error: Unable to read mml from string",
    "read_empty": "error: Unable to read mml from string",
    "read_no_text": "error: bad argument #1 to 'read_str' (string expected, got no value)",
    "read_deep": "100000",
    "write_single": "( a b )|",
    "write_numbers": "( 1 2.5 )|",
    "write_nested": '( r _|    ( a "x y" )|    ( b ""|        ( c "l\\nf" )|    )|)|',
    "childs_not_table": "( a b )|",
    "shared_child": "error: mml.write_str: a table appears twice in the tree",
    "shared_by_40_levels": "error: mml.write_str: a table appears twice in the tree",
    "zero_byte_in_value": "error: mml.write_str: names and values cannot hold zero bytes",
    "zero_byte_in_name": "error: mml.write_str: names and values cannot hold zero bytes",
    "too_deep_to_write": "error: mml.write_str: the document is too large to write",
    "round_trip": "true",
    "write_deep": "1000",
    "many_children": "50000 50000",
    "missing_name": "error: bad arguments to mml.write_str",
    "value_not_text": "error: bad arguments to mml.write_str",
    "child_not_table": "error: bad arguments to mml.write_str",
    "child_without_value": "error: bad arguments to mml.write_str",
    "contains_itself": "error: bad arguments to mml.write_str",
    "contains_its_parent": "error: bad arguments to mml.write_str",
    "not_a_table": "error: bad arguments to mml.write_str",
    "write_missing_name": "error: bad arguments to mml.write",
    "write_no_path": "error: bad argument #2 to 'write' (string expected, got no value)",
    "write_then_read": "(r _(k v w))",
    "read_not_mml": "error: Unable to read mml from file",
    "read_zero_byte": "error: Unable to read mml from file",
    "read_str_zero_byte": "error: Unable to read mml from string",
}


def test(ctx):
    r = run_table(ctx, EXPECTED)
    assert r.text("out.mml") == '( r _\n    ( k "v w" )\n)\n', r.describe()
    assert not (ctx.dir / "never.mml").exists()
    # Nothing the failed writes built is left behind.
    assert "Bytes still allocted" not in r.stderr, r.describe()

    check_fatal_calls(ctx, [('mml.read("missing.mml")', "ERROR: Unable to open file missing.mml")])
