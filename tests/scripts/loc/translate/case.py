# The loc script table: translations from a language file, "base" turning
# them off, and base.loc written at close only while recording.
from fatal_calls import check_fatal_calls
from values.results import run_table

EXPECTED = {
    "passthrough": "Play",
    "passthrough_zero_byte": "6 Play0!",
    "missing_zero_byte": "6 Quit0!",
    "translated": "Spielen",
    "two_words": "Bestenliste",
    "missing": "Quit",
    "base_is_off": "Play",
    "str_no_text": "error: bad argument #1 to 'str' (string expected, got no value)",
    "select_no_path": "error: bad argument #1 to 'select' (string expected, got no value)",
}


def test(ctx):
    r = run_table(ctx, EXPECTED, args=["no_base"])
    assert r.read("base.loc") is None, r.describe()

    r = run_table(ctx, EXPECTED)
    assert 'WARNING: Can\'t translate string "Quit"' in r.log_lines, r.describe()
    base = r.text("base.loc")
    assert base is not None and base.startswith("( lang base\n"), r.describe()
    for text in ("( Play Play )", '( "High score" "High score" )', "( Quit Quit )"):
        assert text in base, base

    (ctx.dir / "broken.lang").write_text("( lang de ( Play")
    check_fatal_calls(ctx, [
        ('loc.select("broken.lang")', "ERROR: Unable to parse lang broken.lang"),
        ('loc.select("missing.lang")', "ERROR: Unable to open file missing.lang"),
    ])
