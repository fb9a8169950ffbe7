# A fatal engine error reached from a script keeps its ERROR line and adds,
# on the next lines of the log and of standard error, where the script was
# and its call stack.
CASES = {
    # Not a tail call: under LuaJIT a tail call's frame takes the caller's place.
    "state hook through a local function": (
        "local function load_level(n)\n"
        '  local text = file.read("level" .. n .. ".txt")\n'
        "  return text\n"
        "end\n"
        'states.register("play", {update = function() load_level(3) return true end})\n'
        'states.push("play")\n',
        "ERROR: Unable to open file level3.txt",
        ["  in quillon_scripts/main.lua:2 (function 'load_level')",
         "stack traceback:",
         "\t[C]: in function 'read'",
         "\tquillon_scripts/main.lua:2: in function 'load_level'",
         "\tquillon_scripts/main.lua:5: in function 'update'",
         "\t[C]: ?"],
    ),
    "game_init": (
        'function game_init()\n  file.read("settings.txt")\nend\n',
        "ERROR: Unable to open file settings.txt",
        ["  in quillon_scripts/main.lua:2 (function 'game_init')",
         "stack traceback:",
         "\t[C]: in function 'read'",
         "\tquillon_scripts/main.lua:2: in function 'game_init'",
         "\t[C]: ?"],
    ),
    "main chunk": (
        '\nfile.read("intro.txt")\n',
        "ERROR: Unable to open file intro.txt",
        ["  in quillon_scripts/main.lua:2 (main chunk)",
         "stack traceback:",
         "\t[C]: in function 'read'",
         "\tquillon_scripts/main.lua:2: in main chunk",
         "\t[C]: ?"],
    ),
}


def test(ctx):
    main = ctx.dir / "quillon_scripts" / "main.lua"
    main.parent.mkdir(exist_ok=True)
    for name, (source, error, where) in CASES.items():
        main.write_text(source)
        r = ctx.run()
        about = f"case {name}\n" + r.describe()
        assert r.status == 1, about
        at = r.log_lines.index(error)
        assert r.log_lines[at + 1:] == where + ["INFO: Log closed"], about
        lines = r.stderr.splitlines()
        assert lines[-len(where):] == where, about
