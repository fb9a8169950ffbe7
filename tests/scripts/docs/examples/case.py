# Every Lua example in the README, CONTRIBUTING.md and docs/: the whole
# games (a fenced lua block that pushes a state or defines game_init, or an
# indented one headed "-- quillon_scripts/main.lua") run a few frames in a
# window with the fonts and GUI skin they name beside them, and end cleanly;
# the fragments (a few lines to paste into a game) must at least compile.
# The guide's excerpts are not games of their own: each must stand, line by
# line and in order, in the main script of one of its steps (which their own
# tests run), so the guide cannot drift from them.
import re
import shutil
from pathlib import Path

REPO = Path(__file__).resolve().parents[4]
WINDOW = True
FENCED = re.compile(r"```lua\n(.*?)```", re.S)
INDENTED = re.compile(r"(?m)^    -- quillon_scripts/main\.lua\n(?:(?:    .*)?\n)+")


def examples():
    pages = [REPO / "README.md", REPO / "CONTRIBUTING.md", *sorted((REPO / "docs").rglob("*.md"))]
    for page in pages:
        text = page.read_text()
        for m in FENCED.finditer(text):
            yield page.relative_to(REPO), m.group(1)
        for m in INDENTED.finditer(text):
            yield page.relative_to(REPO), "\n".join(line[4:] for line in m.group(0).splitlines()) + "\n"


def is_game(page, code):
    return page != GUIDE and ("states.push" in code or "function game_init" in code)


GUIDE = Path("docs/guide.md")


def _lines(code):
    return [line.split(" --")[0].strip() for line in code.splitlines() if line.split(" --")[0].strip()]


def in_a_step(code):
    want = _lines(code)
    for main in (REPO / "examples" / "guide").glob("*/quillon_scripts/main.lua"):
        have, at = _lines(main.read_text()), 0
        for line in want:
            while at < len(have) and have[at] != line:
                at += 1
            if at == len(have):
                break
            at += 1
        else:
            return True
    return False


def test(ctx):
    found = list(examples())
    games = [(page, code) for page, code in found if is_game(page, code)]
    fragments = [(page, code) for page, code in found if not is_game(page, code)]
    assert len(games) >= 2 and fragments, found
    drifted = [code for page, code in found if page == GUIDE and not in_a_step(code)]
    assert not drifted, "guide excerpts found in no step:\n" + "\n".join(drifted)
    scripts = ctx.dir / "quillon_scripts"
    for page, code in games:
        shutil.rmtree(ctx.dir)
        scripts.mkdir(parents=True)
        (scripts / "main.lua").write_text(code)
        shutil.copytree(REPO / "examples" / "template" / "fonts", ctx.dir / "fonts")
        for name in ("gui.png", "nova.bft", "nova.png"):
            shutil.copy(REPO / "assets" / name, ctx.dir / name)
        r = ctx.run(env={"TREVAN_QUIT_AFTER": "5"})
        about = f"the example in {page}:\n{code}\n{r.describe()}"
        assert r.status == 0 and "PANIC" not in r.stderr and "ERROR" not in (r.log or ""), about
    shutil.rmtree(ctx.dir)
    scripts.mkdir(parents=True)
    checks = [f"assert(loadstring({code!r}, {str(page)!r}))" for page, code in fragments]
    (scripts / "main.lua").write_text("\n".join(checks) + '\nprint("compiled")\n')
    r = ctx.run()
    assert r.status == 0 and "compiled" in r.stdout, r.describe()
