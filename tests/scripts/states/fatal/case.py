# A registered state that is not a table is fatal at its first hook; an
# error inside a state's hook ends the game through the panic handler.
CASES = {
    "not_a_table": (
        'states.register("x", 5)\nfunction game_init() states.push("x") end\n',
        lambda r: "ERROR: Unable to call state func x.preenter! No such state." in r.log_lines,
    ),
    "storage_replaced": (
        'states.register("x", {})\nstates.push("x")\nstates.storage = nil\n',
        lambda r: "ERROR: Unable to call state func x.init! No such state." in r.log_lines,
    ),
    "update_error": (
        'states.register("x", {update = function() error("broken level") end})\nstates.push("x")\n',
        lambda r: r.stderr.startswith(
            "PANIC: unprotected error in call to Lua API (quillon_scripts/main.lua:1: broken level)"),
    ),
}


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    for name, (source, ok) in CASES.items():
        (scripts / "main.lua").write_text(source)
        r = ctx.run()
        assert r.status == 1 and ok(r), f"case {name}\n" + r.describe()
