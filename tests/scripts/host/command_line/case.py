# The command line: --help and --version alone print and end with status 0
# without running a game; a first argument naming a game folder runs the
# game there with every argument in argv; without a display the engine says
# so in one line.
import os
import subprocess

MAIN = """\
for i, a in ipairs(argv) do print(i .. "=" .. a) end
"""
WINDOWED = 'video.init(64, 64, "needs a display")\nprint("went on")\n'


def _run(ctx, args, cwd, env=None):
    full_env = dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    full_env.pop("DISPLAY", None)
    full_env.pop("SDL_VIDEODRIVER", None)
    full_env.update(env or {})
    return subprocess.run([ctx.trevan, *args], cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


def test(ctx):
    empty = ctx.dir.parent / "empty"
    empty.mkdir()
    for flag, first_line in (("--help", "Usage: trevan [GAMEDIR] [ARGUMENT...]"), ("--version", "trevan ")):
        r = _run(ctx, [flag], empty)
        assert r.returncode == 0, f"{flag}: {r}"
        assert r.stdout.startswith(first_line), f"{flag}: {r}"
        assert list(empty.iterdir()) == [], f"{flag} left files: {list(empty.iterdir())}"
    assert "-dev" in _run(ctx, ["--help"], empty).stdout

    # Not alone: an ordinary argument that reaches the game.
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    (scripts / "main.lua").write_text(MAIN)
    r = _run(ctx, ["--help", "x"], ctx.dir)
    assert r.returncode == 0, r
    assert r.stdout.splitlines()[1:] == ["2=--help", "3=x"], r

    # GAMEDIR, from its parent folder, relative: the game runs in it.
    r = _run(ctx, [ctx.dir.name, "-x", "7"], ctx.dir.parent)
    assert r.stdout.splitlines()[1:] == [f"2={ctx.dir.name}", "3=-x", "4=7"], r
    assert (ctx.dir / "trevan.log").exists() and not (ctx.dir.parent / "trevan.log").exists(), r
    # A folder without a game is an ordinary argument.
    r = _run(ctx, [str(empty)], ctx.dir)
    assert r.stdout.splitlines()[1:] == [f"2={empty}"], r

    (scripts / "main.lua").write_text(WINDOWED)
    r = _run(ctx, [], ctx.dir)
    log = (ctx.dir / "trevan.log").read_text()
    assert r.returncode == 1, r
    assert "ERROR: no display: set DISPLAY, or run under xvfb-run" in log.splitlines(), log
    assert "went on" not in r.stdout, r
