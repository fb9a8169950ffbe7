# The input and run-state tables without a window: constants, argument
# errors, the desktop stubs and the callback rules; and the time table.
from values.results import run_table

EXPECTED = {
    "key_constants": "01234567",
    "mouse_constants": "012",
    "orientation_constants": "1248",
    "no_landscape_right": "nil",
    "key_pressed_7": "false",
    "key_pressed_8": "error: bad key",
    "key_down_minus_1": "error: bad key",
    "key_up_8": "error: bad key",
    "key_not_number": "error: bad argument #1 to 'pressed' (number expected, got string)",
    "char_empty": "false",
    "char_two": "error: bad char",
    "char_down_two": "error: bad char",
    "char_table": "error: bad argument",
    "char_none": "error: bad argument",
    "char_number": "false",
    "mouse_pressed_2": "false",
    "mouse_pressed_3": "error: bad mouse button",
    "mouse_down_minus_1": "error: bad mouse button",
    "mouse_up_3": "error: bad mouse button",
    "mouse_pos": "0,0 true",
    "touch_count": "0",
    "touch_get": "nil",
    "txtinput_empty": "nil",
    "orientation_current": "2",
    "orientation_did_change": "nil",
    "angle_1": "3.141592653",
    "angle_2": "0",
    "angle_portrait": "4.7123889795",
    "angle_8": "1.5707963265",
    "angle_3": "error: unknown orientation",
    "basis": "-1 0 0 -1; 1 0 0 1; 0 1 -1 0; 0 -1 1 0",
    "basis_0": "error: unknown orientation",
    "runstate_no_arg": "error: wrong callback type",
    "runstate_number": "error: wrong callback type",
    "runstate_function": "nil",
    "runstate_nil": "nil",
    "shake_string": "error: wrong callback type",
    "shake_function": "nil",
    "shake_nil": "nil",
    "time_before_first_frame": "0 0 0",
    "time_dt": "16",
    "time_ms_current": "number",
    "time_ignores_arguments": "16",
    "after_one_frame": "true",
}


def test(ctx):
    run_table(ctx, EXPECTED)
