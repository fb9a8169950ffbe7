# Errors outside the main chunk are not caught: the panic line goes to
# standard error and the process ends with status 1, before the memory report.
SCRIPTS = {
    "game_init": (
        'function game_init()\n  print("init starts")\n  error("no save slot")\nend\n'
        'function game_close() print("never") end\n',
        "quillon_scripts/main.lua:3: no save slot",
        ["init starts"],
    ),
    "game_close": (
        'function game_init() print("init") end\n'
        "function game_close() local t = nil; return t.x end\n",
        "quillon_scripts/main.lua:2: attempt to index local 't' (a nil value)",
        ["init"],
    ),
    "engine_function": (
        "function game_init() rect(1, 2, 3) end\n",
        "quillon_scripts/main.lua:1: wrong number of arguments provided to rect",
        [],
    ),
    "table_value": (
        "function game_init() error({}) end\n",
        "(error object is not a string)",
        [],
    ),
}


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    for name, (source, message, out) in SCRIPTS.items():
        (scripts / "main.lua").write_text(source)
        r = ctx.run()
        where = f"case {name}\n" + r.describe()
        assert r.status == 1, where
        assert r.stderr == f"PANIC: unprotected error in call to Lua API ({message})\n", where
        assert r.stdout.splitlines() == out, where
        # The only warning: these games push no state.
        assert [l for l in r.log_lines if l.startswith("WARNING")] in (
            [], ["WARNING: Entering main loop with empty state stack"]), where
