# A spawn after particles.close, from the script or from a delayed
# particle sub-effect of mfx coming due after the close, does nothing and
# logs one warning each; the game ends normally.
WINDOW = True
WARNING = "WARNING: particles_spawn: particles are closed, spawn of dot skipped"


def test(ctx):
    from video_api.pixels import write_png
    write_png(ctx.dir / "dot.png", 8, 8, lambda x, y: (255, 255, 255, 255))
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.stdout.splitlines() == ["spawned after close", "closed normally"], r.describe()
    assert r.log_lines.count(WARNING) == 2, r.describe()
    assert not any(line.startswith("ERROR") for line in r.log_lines), r.describe()
