# Errors in the main chunk are reported (a WARNING in the log, a line on
# standard output) and the game goes on: game_init still runs when the chunk
# defined it before failing, and the loop runs; the process then ends with
# status 1, since the game did not start as written.
SCRIPTS = {
    "syntax": (
        'print("never runs")\n'
        "function game_init( print('x') end\n",
        "quillon_scripts/main.lua:2: ",
        [],
    ),
    "runtime": (
        'function game_init() print("game_init") end\n'
        'function game_close() print("game_close") end\n'
        'error("broken level table")\n'
        'function game_init() print("not redefined") end\n',
        "quillon_scripts/main.lua:3: broken level table",
        ["game_init", "game_close"],
    ),
    "engine_error": (
        'function game_init() print("game_init") end\n'
        "vec2(1, 2, 3)\n",
        "quillon_scripts/main.lua:2: wrong number of arguments provided to vec2",
        ["game_init"],
    ),
    # A non-string error value is reported with a fixed text.
    "table_value": (
        'function game_close() print("game_close") end\n'
        "error({code = 3})\n",
        "(error object is not a string)",
        ["game_close"],
    ),
    "missing_file": (
        None,
        "cannot open quillon_scripts/main.lua",
        [],
    ),
}


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    for name, (source, message, after) in SCRIPTS.items():
        main = scripts / "main.lua"
        if source is None:
            main.unlink(missing_ok=True)
        else:
            main.write_text(source)
        r = ctx.run()
        where = f"case {name}\n" + r.describe()
        assert r.status == 1, where
        warnings = [i for i, line in enumerate(r.log_lines)
                    if line.startswith("WARNING: error in lua script:")]
        assert len(warnings) == 1, where
        assert r.log_lines[warnings[0]] == "WARNING: error in lua script:", where
        assert r.log_lines[warnings[0] + 1].startswith(message), where
        out = r.stdout.splitlines()
        assert out[0] == "An error occured:", where
        assert out[1].startswith(message), where
        assert out[2:] == after, where
        assert r.log_lines[-1] == "INFO: Log closed", where
        assert "Memory usage stats:" in r.stderr, where
