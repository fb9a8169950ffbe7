# The demo copied without its autoplay driver (quillon_scripts/autoplay.lua):
# no other script of the game names it, and the game runs as before without
# -autoplay, its settings in the player's file.
from demo.demo_run import copy_demo

WINDOW = True


def test(ctx):
    copy_demo(ctx)
    scripts = ctx.dir / "quillon_scripts"
    (scripts / "autoplay.lua").unlink()
    naming = [str(p.relative_to(scripts)) for p in scripts.rglob("*.lua")
              if p.name != "main.lua" and "autoplay" in p.read_text()]
    assert not naming, f"these scripts name the autoplay: {naming}"
    r = ctx.run(args=["-autoquit", "120"])
    assert r.status == 0, r.describe()
    for line in ("demo: settings loaded from starharvest.kvs", "demo: title menu: Play, Options, Quit",
                 "demo: 120 frames, best score 0", "demo: closed"):
        assert line in r.log, f"missing: {line}\n" + r.describe()
    assert "ERROR" not in r.log and not (ctx.dir / "autoplay.kvs").exists(), r.describe()
