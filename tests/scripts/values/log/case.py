# log.* writes the message verbatim through the engine's log; log.error is
# fatal: the process ends at once with status 1.


def test(ctx):
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.log_lines[1:4] == [
        "INFO: loading 100% of %s levels",
        "WARNING: low memory: %d%%",
        "INFO: 42",
    ], r.describe()
    assert r.stdout.splitlines() == [
        "bad argument #1 to '?' (string expected, got no value)",
        "game_close",
    ], r.describe()

    r = ctx.run(args=["fatal"])
    assert r.status == 1, r.describe()
    # The fatal line says where the script was, in the log and on standard error.
    error = r.log_lines.index("ERROR: save file broken at 50%")
    where = ["  in quillon_scripts/main.lua:7 (main chunk)", "stack traceback:",
             "\t[C]: in function 'error'", "\tquillon_scripts/main.lua:7: in main chunk", "\t[C]: ?"]
    assert r.log_lines[error + 1:] == where + ["INFO: Log closed"], r.describe()
    assert r.stderr.splitlines()[-len(where):] == where, r.describe()
    # Nothing runs after it: neither the rest of the chunk nor game_close,
    # nor the memory report.
    assert r.stdout.splitlines() == ["bad argument #1 to '?' (string expected, got no value)"], r.describe()
    assert "Memory usage stats" not in r.stderr, r.describe()
