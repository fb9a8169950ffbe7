# Errors outside the main chunk are not caught by the game: the panic line
# and the call stack go to standard error and to the log, and the process
# ends with status 1, before the memory report.
SCRIPTS = {
    "game_init": (
        'function game_init()\n  print("init starts")\n  error("no save slot")\nend\n'
        'function game_close() print("never") end\n',
        "quillon_scripts/main.lua:3: no save slot",
        ["\t[C]: in function 'error'", "\tquillon_scripts/main.lua:3: in function 'game_init'"],
        ["init starts"],
    ),
    "game_close": (
        'function game_init() print("init") end\n'
        "function game_close() local t = nil; return t.x end\n",
        "quillon_scripts/main.lua:2: attempt to index local 't' (a nil value)",
        ["\tquillon_scripts/main.lua:2: in function 'game_close'"],
        ["init"],
    ),
    "engine_function": (
        "function game_init() rect(1, 2, 3) end\n",
        "quillon_scripts/main.lua:1: wrong number of arguments provided to rect",
        ["\t[C]: in function 'rect'", "\tquillon_scripts/main.lua:1: in function 'game_init'"],
        [],
    ),
    "table_value": (
        "function game_init() error({}) end\n",
        "(error object is not a string)",
        ["\t[C]: in function 'error'", "\tquillon_scripts/main.lua:1: in function 'game_init'"],
        [],
    ),
    # A state hook called by the engine, through a local function.
    "state_hook": (
        "local function step(level) return level.tiles end\n"
        'states.register("play", {update = function() step(nil) return true end})\n'
        'states.push("play")\n',
        "quillon_scripts/main.lua:1: attempt to index local 'level' (a nil value)",
        ["\tquillon_scripts/main.lua:1: in function 'step'", "\tquillon_scripts/main.lua:2: in function 'update'"],
        [],
    ),
    # A hook that runs with the stack locked is protected inside the engine:
    # its report still shows where the error was.
    "locked_hook": (
        'states.register("a", {update = function() states.pop() return true end,\n'
        '                      leave = function() local n = nil; return n + 1 end})\n'
        'states.push("a")\n',
        "quillon_scripts/main.lua:2: attempt to perform arithmetic on local 'n' (a nil value)",
        ["\tquillon_scripts/main.lua:2: in function 'leave'"],
        [],
    ),
}


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    for name, (source, message, stack, out) in SCRIPTS.items():
        (scripts / "main.lua").write_text(source)
        r = ctx.run()
        where = f"case {name}\n" + r.describe()
        assert r.status == 1, where
        panic = f"PANIC: unprotected error in call to Lua API ({message})"
        lines = r.stderr.splitlines()
        assert lines[:2] == [panic, "stack traceback:"], where
        assert lines[2:2 + len(stack)] == stack, where
        assert all(line.startswith("\t") for line in lines[2:]), where
        # The log holds the same lines.
        start = r.log_lines.index(panic)
        assert r.log_lines[start:start + len(lines)] == lines, where
        assert r.stdout.splitlines() == out, where
        assert "Memory usage stats" not in r.stderr, where
        # The only warning: most of these games push no state.
        assert [l for l in r.log_lines if l.startswith("WARNING")] in (
            [], ["WARNING: Entering main loop with empty state stack"]), where
