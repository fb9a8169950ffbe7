from host.bytecode import compile_lc

# package.path is replaced by the main script's folder: modules beside it are
# found, a precompiled one before its source, and nothing at the game's root.


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    (scripts / "compiled.lua").write_text('return {name = "compiled from lua"}\n')
    src = ctx.dir / "compiled_src.lua"
    src.write_text('return {name = "compiled from lc"}\n')
    compile_lc(ctx.lua, src, scripts / "compiled.lc")
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.stdout.splitlines() == [
        "./quillon_scripts/?.lc;./quillon_scripts/?.lua",
        "helper from lua",
        "compiled from lc",
        "at_root\tfalse",
    ], r.describe()
