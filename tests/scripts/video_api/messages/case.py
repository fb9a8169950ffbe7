# Every message of the tex, font-drawing and video functions, texture and
# font handles checked by their metatable, layers checked before anything
# else, and freed handles: a second free is ignored and never reaches a slot
# the engine has handed out again; any other use is an error.
from values.results import run_table
from video_api.pixels import write_font, write_png, write_quadrants

WINDOW = True

BAD = "error: bad argument provided to video."
NARGS = "error: wrong number of arguments provided to video."

EXPECTED = {
    # window and frame
    "init_again": "error: video already initialized",
    "init_ex_again": "error: video already initialized",
    "init_exr_again": "error: video already initialized",
    "native_resolution": "1024 768",
    "present": "true",
    "clear_color_not_colour": "nil",
    "blend_add": "nil",
    "blend_multiply": "nil",
    "blend_normal": "nil",
    "blend_capital": "error: unrecognised blending mode",
    "blend_trailing_zero": "error: unrecognised blending mode",
    "blend_number": "error: unrecognised blending mode",
    "blend_no_mode": "error: bad argument #2 to 'set_blendmode' (string expected, got no value)",
    "blend_layer_16": BAD + "set_blendmode",
    "blend_layer_negative": BAD + "set_blendmode",
    "blend_layer_text": "error: bad argument #1 to 'set_blendmode' (number expected, got string)",
    "transform_set": "nil",
    "transform_clear_nil": "nil",
    "transform_clear_other": "nil",
    "transform_layer_16": BAD + "set_transform",
    "transform_layer_negative": BAD + "set_transform",
    "transform_five_numbers": "error: bad argument #2 to 'set_transform' (table of six numbers expected)",
    "transform_numeric_strings": "nil",
    "transform_text_element": "error: bad argument #2 to 'set_transform' (table of six numbers expected)",
    # draw_rect
    "rect_ok": "nil",
    "rect_layer_16": BAD + "draw_rect",
    "rect_layer_16_before_count": BAD + "draw_rect",
    "rect_layer_negative": BAD + "draw_rect",
    "rect_layer_text": "error: bad argument #2 to 'draw_rect' (number expected, got string)",
    "rect_two_args": NARGS + "draw_rect",
    "rect_seven_args": NARGS + "draw_rect",
    "rect_dest_text": BAD + "draw_rect",
    "rect_dest_rect_as_colour": BAD + "draw_rect",
    "rect_fourth_text": BAD + "draw_rect",
    "rect_rotation_then_text": BAD + "draw_rect",
    "rect_point_source": BAD + "draw_rect",
    "rect_five_last_text": BAD + "draw_rect",
    "rect_six_no_colour": BAD + "draw_rect",
    "rect_six_no_rotation": BAD + "draw_rect",
    "rect_not_texture": "error: bad argument #1 to 'draw_rect' (_TexHandle.mt expected, got table)",
    "rect_font_as_texture": "error: bad argument #1 to 'draw_rect' (_TexHandle.mt expected, got userdata)",
    "rect_number_as_texture": "error: bad argument #1 to 'draw_rect' (_TexHandle.mt expected, got number)",
    # draw_rect_centered
    "centered_ok": "nil",
    "centered_layer_16": BAD + "draw_rect_centered",
    "centered_two_args": NARGS + "draw_rect_centered",
    "centered_eight_args": NARGS + "draw_rect_centered",
    "centered_rect_center": BAD + "draw_rect_centered",
    "centered_fourth_text": BAD + "draw_rect_centered",
    "centered_source_fifth_text": BAD + "draw_rect_centered",
    "centered_rotation_fifth_text": BAD + "draw_rect_centered",
    "centered_six_last_text": BAD + "draw_rect_centered",
    "centered_six_no_rotation": BAD + "draw_rect_centered",
    "centered_seven_no_scale": BAD + "draw_rect_centered",
    "centered_not_texture": "error: bad argument #1 to 'draw_rect_centered' (_TexHandle.mt expected, got table)",
    # draw_seg
    "seg_ok": "nil",
    "seg_layer_16": BAD + "draw_seg",
    "seg_layer_16_before_count": BAD + "draw_seg",
    "seg_two_args": NARGS + "draw_seg",
    "seg_five_args": NARGS + "draw_seg",
    "seg_end_text": BAD + "draw_seg",
    "seg_colour_text": BAD + "draw_seg",
    # text
    "text_ok": "nil",
    "text_layer_16": BAD + "draw_text",
    "text_three_args": NARGS + "draw_text",
    "text_six_args": NARGS + "draw_text",
    "text_pos_text": BAD + "draw_text",
    "text_colour_text": BAD + "draw_text",
    "text_text_table": "error: bad argument #3 to 'draw_text' (string expected, got table)",
    "text_texture_as_font": "error: bad argument #1 to 'draw_text' (_FontHandle.mt expected, got userdata)",
    "text_centered_three_args": NARGS + "draw_text_centered",
    "text_centered_seven_args": NARGS + "draw_text_centered",
    "text_centered_layer_16": BAD + "draw_text_centered",
    "text_centered_fifth_text": BAD + "draw_text_centered",
    "text_centered_scale_text": BAD + "draw_text_centered",
    "text_centered_colour_number": BAD + "draw_text_centered",
    "text_rotated_four_args": NARGS + "draw_text_rotated",
    "text_rotated_eight_args": NARGS + "draw_text_rotated",
    "text_rotated_layer_16": BAD + "draw_text_rotated",
    "text_rotated_rotation_text": BAD + "draw_text_rotated",
    "text_rotated_sixth_text": BAD + "draw_text_rotated",
    "text_rotated_scale_text": BAD + "draw_text_rotated",
    # tex
    "tex_handle_mt": "true",
    "tex_size": "vec2(32, 16)",
    "tex_scale": "nil",
    "tex_load_no_path": "error: bad argument #1 to 'load' (string expected, got no value)",
    "tex_size_not_texture": "error: bad argument #1 to 'size' (_TexHandle.mt expected, got table)",
    "tex_size_font": "error: bad argument #1 to 'size' (_TexHandle.mt expected, got userdata)",
    "tex_scale_not_texture": "error: bad argument #1 to 'scale' (_TexHandle.mt expected, got string)",
    "tex_scale_text": "error: bad argument #2 to 'scale' (number expected, got string)",
    "tex_free_not_texture": "error: bad argument #1 to 'free' (_TexHandle.mt expected, got nil)",
    "tex_free": "nil",
    "tex_free_again": "nil",
    "tex_free_after_slot_reuse": "nil",
    "tex_reused_slot_still_live": "vec2(32, 32)",
    "tex_size_after_free": "error: freed handle passed to tex.size",
    "tex_scale_after_free": "error: freed handle passed to tex.scale",
    "rect_after_free": "error: freed handle passed to video.draw_rect",
    "centered_after_free": "error: freed handle passed to video.draw_rect_centered",
    "font_free_twice": "nil",
    # closing
    "close": "nil",
    "close_again": "error: video not initialized",
    "tex_load_without_window": "error: video not initialized",
    "font_load_without_window": "error: video not initialized",
    # sizes the window system cannot take
    "init_negative_size": "error: bad argument provided to video.init",
    "init_zero_size": "error: bad argument provided to video.init",
    "init_ex_zero_size": "error: bad argument provided to video.init_ex",
    "init_exr_zero_view": "error: bad argument provided to video.init_exr",
    "init_ex_nan_size": "error: bad argument provided to video.init_ex",
    "init_exr_huge_size": "error: bad argument provided to video.init_exr",
    "init_after_close": "nil",
    "close_after_init": "nil",
}


def test(ctx):
    write_quadrants(ctx.dir / "quad.png")
    write_quadrants(ctx.dir / "other.png")
    write_png(ctx.dir / "wide.png", 32, 16, lambda x, y: (255, 255, 255, 255))
    write_font(ctx.dir / "font.bft", 12, "wide.png", [(65, 0, 0, 8, 8, 0, 2, 10)])
    r = run_table(ctx, EXPECTED)
    # Freed handles never reach the engine, nothing is left behind.
    refused = [line for line in r.log_lines
               if line.startswith("WARNING") and "empty state stack" not in line]
    assert not refused, r.log
    assert "Bytes still allocted" not in r.stderr, r.describe()
