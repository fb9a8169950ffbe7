# Text in the window's pixels (top-left and centred placement with the
# floored corner, rotation, scale, the default black) and the font table's
# argument forms. The fixture font: "A" an 8x8 block 2 below the line top
# with advance 10, "B" a 4x12 block 1 right of the pen with advance 6, "a"
# with advance 4 (so the space gets 4), line height 12.
from values.results import run_table
from video_api.pixels import BLACK, BLUE, RED, WHITE, mismatches, read_png, write_font, write_png

WINDOW = True
SHOT = "shot.png"
ENV = {"TREVAN_SCREENSHOT": SHOT + ":2"}

GLYPHS = [(65, 0, 0, 8, 8, 0, 2, 10), (66, 8, 0, 4, 12, 1, 0, 6), (97, 0, 8, 2, 2, 0, 0, 4)]

FORMS = {
    "load": "16 12",
    "load_scale": "32 24",
    "load_prefix": "16 12",
    "load_scale_prefix": "48 36",
    "handle_mt": "true",
    "size_space": "20 12",
    "size_missing_glyph": "16 12",
    "size_empty": "0 12",
    "load_no_args": "error: wrong number of arguments provided to font.load",
    "load_four_args": "error: wrong number of arguments provided to font.load",
    "load_bad_prefix": "error: bad argument #2 to 'load' (string expected, got table)",
    "load_bad_scale": "error: bad argument #2 to 'load' (number expected, got table)",
    "size_not_font": "error: bad argument #1 to 'size' (_FontHandle.mt expected, got userdata)",
    "size_no_text": "error: bad argument #2 to 'size' (string expected, got no value)",
    "rect": "rect(92, 44, 108, 56)",
    "rect_scale": "rect(84, 38, 116, 62)",
    "rect_scaled_font": "rect(-10, -12, 10, 12)",
    "rect_plain_table": "rect(5, 14, 15, 26)",
    "rect_not_floored": "rect(5.25, 14.5, 15.25, 26.5)",
    "rect_few": "error: wrong number of arguments provided to font.rect",
    "rect_many": "error: wrong number of arguments provided to font.rect",
    "rect_center_number": "error: bad argument provided to font.rect",
    "rect_center_text_field": "error: bad argument provided to font.rect",
    "rect_not_font": "error: bad argument #1 to 'rect' (_FontHandle.mt expected, got table)",
    "free": "nil",
    "free_again": "nil",
    "size_after_free": "error: freed handle passed to font.size",
    "draw_after_free": "error: freed handle passed to video.draw_text",
    "load_into_freed_slot": "16 12",
}


def _box(label, left, top, right, bottom, colour):
    """Corners just inside, and points just outside each side of a block."""
    mid_x, mid_y = (left + right) // 2, (top + bottom) // 2
    return [
        (label + " top-left", left, top, colour),
        (label + " bottom-right", right - 1, bottom - 1, colour),
        (label + " left of it", left - 1, mid_y, WHITE),
        (label + " right of it", right, mid_y, WHITE),
        (label + " above it", mid_x, top - 1, WHITE),
        (label + " below it", mid_x, bottom, WHITE),
    ]


PIXELS = (
    # draw_text(f, 0, "AB", vec2(10, 20)): black by default.
    _box("draw_text A", 10, 22, 18, 30, BLACK) + _box("draw_text B", 21, 20, 25, 32, BLACK)
    + _box("draw_text red", 40, 22, 48, 30, RED)
    # draw_text_centered "A" (10 x 12) at (100.7, 50.2): corner floored to (95, 44).
    + _box("centered", 95, 46, 103, 54, BLACK)
    + _box("centered scale 2", 190, 42, 206, 58, BLACK)
    + _box("centered red", 295, 46, 303, 54, RED)
    + _box("centered scale 2 blue", 390, 42, 406, 58, BLUE)
    # draw_text_rotated "AB" by a half turn about (200, 150): B left of A.
    + [("rotated B", 195, 145, BLACK), ("rotated A", 204, 150, BLACK), ("rotated gap", 198, 150, WHITE),
       ("rotated A's edge", 201, 150, BLACK), ("rotated, A not above", 205, 145, WHITE)]
    + _box("rotated scale 2", 290, 142, 306, 158, BLACK)
    + _box("rotated red", 395, 146, 403, 154, RED)
    + _box("rotated scale 2 blue", 490, 142, 506, 158, BLUE)
)


def test(ctx):
    fonts = ctx.dir / "fonts"
    (fonts / "art").mkdir(parents=True)
    opaque_white = lambda x, y: (255, 255, 255, 255)
    write_png(fonts / "glyphs.png", 16, 16, opaque_white)
    write_png(fonts / "art" / "other.png", 16, 16, opaque_white)
    write_font(fonts / "glyphs.bft", 12, "fonts/glyphs.png", GLYPHS)
    # Its texture is found only through the prefix "fonts/art/".
    write_font(fonts / "prefixed.bft", 12, "other.png", GLYPHS)
    r = run_table(ctx, FORMS)
    assert "Bytes still allocted" not in r.stderr, r.describe()
    assert not [line for line in r.log_lines if line.startswith("WARNING") and "stack" not in line], r.log
    wrong = mismatches(read_png(ctx.dir / SHOT), PIXELS)
    assert not wrong, "\n".join(wrong)
