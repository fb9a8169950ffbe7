"""Script calls that must end the game: each one runs as the whole main
script, followed by a print that must never be reached."""


def check_fatal_calls(ctx, calls):
    """calls: (Lua source, log line) pairs. Each run must exit with status 1,
    log that line and stop before the next statement."""
    main = ctx.dir / "quillon_scripts" / "main.lua"
    for call, line in calls:
        main.write_text(call + '\nprint("went on")\n')
        r = ctx.run()
        where = f"{call}\n" + r.describe()
        assert r.status == 1, where
        assert line in r.log_lines, where
        assert "went on" not in r.stdout, where
