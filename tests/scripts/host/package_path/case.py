from host.bytecode import OTHER, compile_lc

# package.path is replaced by the main script's folder: modules beside it are
# found, a precompiled one before its source, and nothing at the game's root.
# A precompiled module of the other script VM is passed over with a warning
# for its source.


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    (scripts / "compiled.lua").write_text('return {name = "compiled from lua"}\n')
    src = ctx.dir / "compiled_src.lua"
    src.write_text('return {name = "compiled from lc"}\n')
    compile_lc(ctx.lua, src, scripts / "compiled.lc")
    (scripts / "foreign.lua").write_text('return {name = "foreign from lua"}\n')
    src.write_text('return {name = "foreign from lc"}\n')
    compile_lc(OTHER[ctx.lua], src, scripts / "foreign.lc")
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.stdout.splitlines() == [
        "./quillon_scripts/?.lc;./quillon_scripts/?.lua",
        "helper from lua",
        "compiled from lc",
        "foreign from lua",
        "at_root\tfalse",
    ], r.describe()
    warnings = [l for l in r.log_lines if "bytecode" in l]
    assert warnings == [f"WARNING: ./quillon_scripts/foreign.lc holds "
                        f"{'LuaJIT' if ctx.lua == 'lua51' else 'Lua 5.1'} bytecode, which "
                        f"{'Lua 5.1' if ctx.lua == 'lua51' else 'LuaJIT'} does not load: passed over"], r.describe()
