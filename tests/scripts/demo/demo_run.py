"""Running the demo game (examples/demo) from a script test."""
import shutil

# Files a run writes into the game folder: never copied from a local run.
RUN_FILES = ("trevan.log", "memory.txt", "continue.sav", "autoplay.kvs", "starharvest.kvs")


def copy_demo(ctx):
    demo = ctx.case_dir.parents[3] / "examples" / "demo"
    shutil.copytree(demo, ctx.dir, dirs_exist_ok=True, ignore=shutil.ignore_patterns(*RUN_FILES))


def run_autoplay(ctx, shots, env=None, frame_cap=3000, args=()):
    """The autoplay run; shots maps file names to frame numbers."""
    run_env = {"TREVAN_SCREENSHOT": ",".join(f"{name}:{frame}" for name, frame in shots.items())} if shots else {}
    run_env.update(env or {})
    r = ctx.run(args=["-autoplay", "-autoquit", str(frame_cap), *args], env=run_env)
    assert r.status == 0, r.describe()
    return r
