# Mirrored images through the options table (video, sprite sheet and
# animation draws) and the shape calls, read back from the window; and the
# errors of the new forms.
from video_api.pixels import BLACK, BLUE, GREEN, RED, WHITE, YELLOW, mismatches, read_png, write_quadrants

WINDOW = True
ENV = {"TREVAN_SCREENSHOT": "shot.png:2"}

ERRORS = {
    "bad_mode": 'bad shape mode ("fill" or "line")',
    "bad_option": "video.draw_rect_centered: unknown drawing option 'scalex'",
    "option_type": "sprsheet.draw: option 'rotation' must be a number",
    "few_points": "bad argument provided to video.polygon",
    "bad_width": "bad argument provided to video.line",
    "no_color": "wrong number of arguments provided to video.rectangle",
}


def test(ctx):
    write_quadrants(ctx.dir / "quad.png")   # red, green / blue, white
    r = ctx.run()
    assert r.status == 0, r.describe()
    printed = dict(line.split("\t", 1) for line in r.stdout.splitlines() if "\t" in line)
    wrong = {k: printed.get(k) for k, v in ERRORS.items() if printed.get(k) != v}
    assert not wrong, f"{wrong}\n{r.describe()}"
    shot = read_png(r.dir / "shot.png")
    expected = [
        ("plain top-left", 12, 12, RED), ("plain top-right", 36, 12, GREEN),
        ("mirrored top-left", 60, 12, GREEN), ("mirrored bottom-right", 84, 36, BLUE),
        ("upside down top-left", 112, 16, BLUE), ("upside down bottom-left", 112, 36, RED),
        ("sheet mirrored", 156, 12, GREEN), ("sheet mirrored, tinted", 156, 36, YELLOW), ("sheet mirrored, tinted", 180, 36, BLACK),
        # frame 1 of the pair is the green/white half, twice as wide, mirrored
        ("frame", 204, 12, GREEN), ("frame", 228, 36, WHITE), ("frame beyond", 196, 24, BLACK),
        ("circle", 24, 100, BLUE), ("circle edge", 24, 86, BLUE), ("outside circle", 24, 81, BLACK),
        ("outline", 56, 100, GREEN), ("outline inside", 72, 100, BLACK),
        ("triangle", 120, 110, RED), ("triangle corner", 106, 88, BLACK),
        ("line", 176, 98, WHITE), ("line", 176, 102, WHITE), ("above line", 176, 95, BLACK),
        ("image over the shape", 240, 108, RED), ("shape", 220, 88, GREEN),
        ("ring", 310, 100, WHITE), ("ring inside", 290, 100, BLACK),
    ]
    bad = mismatches(shot, expected)
    assert not bad, "\n".join(bad) + "\n" + r.describe()
