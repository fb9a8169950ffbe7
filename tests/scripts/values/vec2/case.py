from values.results import run_table

EXPECTED = {
    "tostring": "vec2(1, 2.5)",
    "no_args": "vec2(0, 0)",
    "from_table": "vec2(7, 8)",
    "metatable": "true",
    "three_args": "error: wrong number of arguments provided to vec2",
    "not_a_number": "error: bad argument #1 to 'vec2' (number expected, got string)",
    "from_non_table": "error: bad argument #1 to 'vec2' (table expected, got number)",
    "length": "5",
    "length_sq": "25",
    "read_x": "3",
    "read_y_word": "4",
    "read_z": "nil",
    "read_number_key": "nil",
    "write_x": "7",
    "write_z": "nil",
    "write_keeps_length": "2",
    "dot": "11",
    "dot_plain_tables": "11",
    "dot_xy_table": "error: bad argument provided to dot",
    "dot_number": "error: bad argument #1 to 'dot' (table expected, got number)",
    "normalize": "vec2(0.6, 0.8)",
    "normalize_zero_is_nan": "true",
    "rotate": "vec2(-2, 2.4492935982947e-16)",
    "rotate_quarter": "1",
    "add": "vec2(4, 6)",
    "add_plain_table": "vec2(2, 3)",
    "add_number": "error: bad argument #2 to '?' (table expected, got number)",
    "sub": "vec2(-2, -2)",
    "mul": "vec2(2, 4)",
    "mul_number_left": "error: bad argument #1 to '?' (table expected, got number)",
    "mul_vec2": "error: bad argument #2 to '?' (number expected, got table)",
    "div": "vec2(0.5, 1)",
    "unm": "vec2(-1, 2)",
    "result_is_vec2": "true",
}


def test(ctx):
    run_table(ctx, EXPECTED)
