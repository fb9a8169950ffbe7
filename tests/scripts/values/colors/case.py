from values.results import run_table

EXPECTED = {
    "rgba_tostring": "rgba(1, 0, 0, 1)",
    "rgba_alpha": "rgba(0.25, 0.5, 0.75, 0.1)",
    "hsva_tostring": "hsva(0.5, 1, 1, 1)",
    "rgba_fields": "0.2",
    "rgba_metatable": "true",
    "hsva_metatable": "true",
    "rgba_two_args": "error: wrong number of arguments provided to rgba",
    "rgba_five_args": "error: wrong number of arguments provided to rgba",
    "hsva_one_arg": "error: wrong number of arguments provided to hsva",
    "rgba_not_number": "error: bad argument #2 to 'rgba' (number expected, got string)",
    "to_rgba_red": "rgba(1, 0, 0, 1)",
    "to_rgba_full_turn": "rgba(1, 0, 0, 0.5)",
    "to_rgba_cyan": "rgba(0, 1, 1, 1)",
    "to_rgba_sector5": "rgba(1, 0, 0.75, 1)",
    "to_rgba_negative_hue": "rgba(0, 0, 0, 1)",
    "to_rgba_past_full_turn": "rgba(0, 0, 0, 1)",
    "to_rgba_grey": "rgba(0.25, 0.25, 0.25, 1)",
    "to_rgba_result_kind": "true",
    "to_rgba_number": "error: bad argument #1 to 'to_rgba' (table expected, got number)",
    "to_hsva_red": "hsva(0, 1, 1, 1)",
    "to_hsva_blue": "hsva(0.66666666666667, 1, 1, 1)",
    "to_hsva_negative_wraps": "hsva(0.91666666666667, 1, 1, 1)",
    "to_hsva_black": "hsva(0, 0, 0, 0.5)",
    "to_hsva_grey_nan_hue": "0.5",
    # Alpha adds up too, and nothing clamps.
    "add": "rgba(1, 1, 1, 2)",
    "sub": "rgba(1, 0, -1, 0)",
    "mul_color": "rgba(0.5, 0.25, 0, 0.5)",
    "mul_number": "rgba(2, 1, 0, 2)",
    "div": "rgba(0.5, 0.25, 0, 0.5)",
    "hsva_add": "hsva(0.75, 0.75, 0.75, 0.75)",
    "hsva_mul_kind": "true",
    "add_number": "error: bad argument #2 to '?' (table expected, got number)",
    "div_color": "error: bad argument #2 to '?' (number expected, got table)",
    "mul_number_left": "error: bad argument #1 to '?' (table expected, got number)",
}


def test(ctx):
    run_table(ctx, EXPECTED)
