# update and render end the game by returning anything but true; one that
# returned nothing is named in one warning, a false one ends it silently.
CASES = {
    "update": ('{update = function() end}', ["WARNING: state 'play': update returned nil; the game ends"]),
    "render": ('{update = function() return true end, render = function() end}',
               ["WARNING: state 'play': render returned nil; the game ends"]),
    "false": ('{update = function() return false end}', []),
    "true, then false": ('{update = function() n = (n or 0) + 1 return n < 3 end}', []),
}


def test(ctx):
    main = ctx.dir / "quillon_scripts" / "main.lua"
    main.parent.mkdir(exist_ok=True)
    for name, (hooks, warnings) in CASES.items():
        main.write_text(f'states.register("play", {hooks})\nstates.push("play")\n'
                        'function game_close() states.pop() end\n')
        r = ctx.run()
        about = f"case {name}\n" + r.describe()
        assert r.status == 0, about
        assert [l for l in r.log_lines if "returned nil" in l] == warnings, about
