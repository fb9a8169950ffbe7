from host.bytecode import OTHER, compile_lc

# A precompiled main.lc beside main.lua is run instead of it, and the search
# path comes from its folder. A main.lc made for the other script VM is
# recognised by its header and passed over with a warning.
SOURCE = '''
print("main.lc ran")
print(package.path)
function game_init() print("game_init from lc") end
'''


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    src = ctx.dir / "lc_source.lua"
    src.write_text(SOURCE)
    compile_lc(ctx.lua, src, scripts / "main.lc")
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.stdout.splitlines() == [
        "main.lc ran",
        "./quillon_scripts/?.lc;./quillon_scripts/?.lua",
        "game_init from lc",
    ], r.describe()
    # Without the precompiled file the source runs.
    (scripts / "main.lc").unlink()
    r = ctx.run()
    assert r.stdout.splitlines() == ["main.lua ran"], r.describe()
    # Bytecode of the other VM (and a bare signature) is never loaded.
    for made_by in (OTHER[ctx.lua], None):
        if made_by:
            compile_lc(made_by, src, scripts / "main.lc")
        else:
            (scripts / "main.lc").write_bytes(b"\033LJ" if ctx.lua == "lua51" else b"\033Lua")
        r = ctx.run()
        assert r.status == 0, r.describe()
        assert r.stdout.splitlines() == ["main.lua ran"], r.describe()
        warnings = [l for l in r.log_lines if l.startswith("WARNING: quillon_scripts/main.lc holds")]
        assert len(warnings) == 1 and warnings[0].endswith("running quillon_scripts/main.lua instead"), r.describe()
