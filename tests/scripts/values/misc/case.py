from values.results import run_table

EXPECTED = {
    "lerp_numbers": "2.5",
    "lerp_numeric_strings": "5",
    "lerp_unclamped": "20",
    "lerp_vec2": "vec2(5, 10)",
    "lerp_xy_tables": "vec2(5, 10)",
    "lerp_rgba": "rgba(0.5, 0.5, 0.5, 0.5)",
    "lerp_hsva_no_wrap": "hsva(0.5, 0.5, 0.5, 0.5)",
    "lerp_non_number_field": "vec2(5, 5)",
    "lerp_vec2_number": "error: bad arguments provided for lerp/smoothstep",
    "lerp_empty_tables": "error: bad arguments provided for lerp/smoothstep",
    "lerp_vec2_rgba": "error: bad arguments provided for lerp/smoothstep",
    "lerp_bad_t": "error: bad argument #3 to 'lerp' (number expected, got string)",
    "smoothstep_above": "10",
    "smoothstep_below": "0",
    "smoothstep_middle": "5",
    "smoothstep_quarter": "1.5625",
    "smoothstep_nan": "0",
    "smoothstep_vec2": "vec2(2.5, 5)",
    "smoothstep_bad": "error: bad arguments provided for lerp/smoothstep",
    "clamp_above": "1",
    "clamp_below": "0",
    "clamp_inside": "0.5",
    "clamp_empty_range": "error: bad range provided for clamp",
    "clamp_reversed_range": "error: bad range provided for clamp",
    "clamp_missing": "error: bad argument #3 to 'clamp' (number expected, got no value)",
    # The murmur hash of the full string, as a signed 32-bit integer.
    "hash_abc": "1936009364",
    "hash_abc_seed7": "695225750",
    "hash_abcd": "646393889",
    "hash_empty": "0",
    "hash_negative": "-1838653602",
    "hash_embedded_zero": "1759948281",
    "hash_number_as_string": "true",
    "hash_no_args": "error: wrong number of arguments provided to hash",
    "hash_three_args": "error: wrong number of arguments provided to hash",
    "hash_table": "error: bad argument #1 to 'hash' (string expected, got table)",
}


def test(ctx):
    run_table(ctx, EXPECTED)
