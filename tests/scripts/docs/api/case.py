# The examples of the script API pages (docs/api/NN-*.md) run: each page's
# fenced Lua fragments, in order, as one piece of code (so a later example
# sees an earlier one's locals), in the first frame of a game with its
# window open, in a folder holding the files of the guide's last step. An
# error names the page and line it comes from. The whole games among them
# (a block defining game_init or pushing a state) run in the docs/examples
# case instead. Every function the engine gives a script must have a
# section heading naming it, and every function a heading names must be
# called in one of the page's examples.
import re
import shutil
from pathlib import Path

REPO = Path(__file__).resolve().parents[4]
WINDOW = True
ASSETS = REPO / "examples" / "guide" / "08-translations"
FENCED = re.compile(r"^ *```lua\n(.*?)^ *```", re.M | re.S)
HEADING = re.compile(r"^#+ .*$", re.M)
CALLED = re.compile(r"`([A-Za-z_][\w.:]*)\(")

HARNESS_TOP = """\
local api_frame = 0
local function api_examples()
"""
HARNESS_BOTTOM = """\
end
function game_init()
  video.init(800, 600, "API examples")
  states.register("api", {
    update = function()
      api_frame = api_frame + 1
      if api_frame == 1 then
        local ok, err = xpcall(api_examples, debug.traceback)
        if not ok then print("EXAMPLE FAILED: " .. err) return false end
        print("examples ran")
      end
      return api_frame < 5
    end,
    render = function() return true end,
  })
  states.push("api")
end
"""


def fragments(page):
    """The page's fragments with the line each starts on."""
    text = page.read_text()
    for m in FENCED.finditer(text):
        code = m.group(1)
        if "function game_init" in code or "states.push" in code:
            continue
        yield text.count("\n", 0, m.start(1)) + 1, m.group(1)


def dedent(block):
    lines = block.splitlines()
    indent = min((len(l) - len(l.lstrip()) for l in lines if l.strip()), default=0)
    return [l[indent:] for l in lines]


def game_for(page):
    """main.lua for the page, and for each of its lines the page line it came from."""
    body, origin = [], []
    for first, block in fragments(page):
        for n, line in enumerate(dedent(block)):
            body.append("  " + line)
            origin.append(first + n)
    top = HARNESS_TOP.count("\n")
    return HARNESS_TOP + "\n".join(body) + "\n" + HARNESS_BOTTOM, origin, top


def where(message, origin, top, page):
    def to_page(m):
        n = int(m.group(1)) - top - 1
        return f"{page}:{origin[n] + 1}:" if 0 <= n < len(origin) else m.group(0)
    return re.sub(r"quillon_scripts/main\.lua:(\d+):", to_page, message)


LUA_OWN = set("""assert collectgarbage dofile error gcinfo getfenv getmetatable ipairs load
loadfile loadstring module newproxy next pairs pcall print rawequal rawget rawset require
select setfenv setmetatable tonumber tostring type unpack xpcall os.clock os.date os.difftime
os.execute os.exit os.getenv os.rename os.setlocale os.time os.tmpname""".split())
LIST_FUNCTIONS = """\
local lua_libraries = {string = 1, table = 1, math = 1, io = 1, coroutine = 1, debug = 1,
                       package = 1, bit = 1, jit = 1, _G = 1}
for name, value in pairs(_G) do
  if type(value) == "function" then print("function " .. name)
  elseif type(value) == "table" and not lua_libraries[name] then
    for field, f in pairs(value) do
      if type(f) == "function" then print("function " .. name .. "." .. field) end
    end
  end
end
"""


def undocumented(ctx, pages):
    """Functions the engine gives a script that no heading of the pages names."""
    shutil.rmtree(ctx.dir)
    (ctx.dir / "quillon_scripts").mkdir(parents=True)
    (ctx.dir / "quillon_scripts" / "main.lua").write_text(LIST_FUNCTIONS)
    r = ctx.run()
    given = {line.split()[1] for line in r.stdout.splitlines() if line.startswith("function ")}
    assert len(given) > 100, r.describe()
    headings = "\n".join(h for page in pages for h in HEADING.findall(page.read_text()))
    return sorted(f for f in given - LUA_OWN
                  if not re.search(r"(?<![\w.])" + re.escape(f) + r"\b", headings))


def unshown(page):
    """Functions the page's headings name that none of its examples calls."""
    text = page.read_text()
    code = "\n".join(m.group(1) for m in FENCED.finditer(text))
    named = {f for h in HEADING.findall(text) for f in CALLED.findall(h)}
    return sorted(f for f in named if not re.search(r"(?<![\w.:])" + re.escape(f) + r"\s*[({\"']", code))


def test(ctx):
    pages = sorted((REPO / "docs" / "api").glob("[0-9][0-9]-*.md"))
    assert pages
    failures = []
    missing = undocumented(ctx, pages)
    if missing:
        failures.append(f"no section of docs/api names {', '.join(missing)}")
    for page in pages:
        name = page.relative_to(REPO)
        missing = unshown(page)
        if missing:
            failures.append(f"{name}: no example calls {', '.join(missing)}")
        main, origin, top = game_for(page)
        if not origin:
            continue
        shutil.rmtree(ctx.dir)
        shutil.copytree(ASSETS, ctx.dir, ignore=shutil.ignore_patterns("quillon_scripts"))
        (ctx.dir / "quillon_scripts").mkdir()
        (ctx.dir / "quillon_scripts" / "main.lua").write_text(main)
        r = ctx.run(env={"TREVAN_QUIT_AFTER": "30"})
        report = where(r.describe(), origin, top, name)
        if r.status != 0 or "examples ran" not in r.stdout or "ERROR" in (r.log or ""):
            failures.append(f"the examples of {name}:\n{report}")
    assert not failures, "\n\n".join(failures)
