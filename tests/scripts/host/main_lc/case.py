import subprocess

# A precompiled main.lc beside main.lua is run instead of it, and the search
# path comes from its folder.
SOURCE = '''
print("main.lc ran")
print(package.path)
function game_init() print("game_init from lc") end
'''


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    src = ctx.dir / "lc_source.lua"
    src.write_text(SOURCE)
    subprocess.run(["luac5.1", "-o", str(scripts / "main.lc"), str(src)], check=True)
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
