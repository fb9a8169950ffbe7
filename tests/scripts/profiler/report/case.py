# The "-profile" report: three "Top 20" tables on standard output at exit,
# and the folded stacks written by "-profile-out <file>".
import re

LINE = re.compile(r"^(\S+:\d+) (\S+) \t\t (-?[0-9.]+)(ms)?$")

# Each function spins on os.clock so that times are far apart.
COMMON = """
function spin(ms) local t = os.clock() + ms / 1000 while os.clock() < t do end end
"""

CASES = {
    # Called once from outside and recursing 10 levels: 11 calls, and the
    # time of the outermost activation only (30 ms, not eleven times that).
    "recursion": (COMMON + """
function rec(n) if n == 0 then spin(30) return end rec(n - 1) end
rec(10)
""", ["-profile"]),
    # Five script functions, called from the main chunk and from C
    # (table.sort calls less); C functions and the main chunk are absent.
    "five": (COMMON + """
function less(a, b) return a < b end
function f1() spin(0) return 1 end
function f2() f1() return 2 end
local function f3() local t = {3, 1, 2} table.sort(t, less) return t end
f2() f3()
""", ["-profile"]),
    # Errors unwinding several profiled frames without return events: the
    # frames still end, so a later call is measured again.
    "errors": (COMMON + """
function inner(fail) spin(20) if fail then error("bad") end end
function outer(fail) inner(fail) end
print(pcall(outer, true))
outer(false)
local co = coroutine.create(function() outer(false) coroutine.yield() outer(true) end)
coroutine.resume(co)
print(coroutine.resume(co))
""", ["-profile"]),
    # Folded stacks next to the tables.
    "folded": (COMMON + """
function leaf() spin(5) end
function mid() leaf() spin(5) leaf() end
function top() mid() leaf() spin(3) end
function rec(n) if n > 0 then leaf() return rec(n - 1) end end
top() top() rec(3)
""", ["-profile-out", "stacks.txt"]),
    # A tail call replaces its caller's frame: 40,000 of them leave one
    # stack per distinct path, and the recursion's time is counted once.
    # (skip is checked by its location: LuaJIT names a function reached by
    # a tail call after the call that made the frame it took over.)
    "tail_calls": (COMMON + """
function rec(n) if n == 0 then spin(20) return end return rec(n - 1) end
function hop(n) if n == 0 then return 0 end return skip(n) end
function skip(n) return hop(n - 1) end
rec(40000) hop(40000)
""", ["-profile-out", "stacks.txt"]),
    # 400,000 tail calls: the stacks are written at exit without trouble.
    "deep_tail": (COMMON + """
function rec(n) if n == 0 then spin(1) return end return rec(n - 1) end
rec(400000)
""", ["-profile-out", "stacks.txt"]),
    # A coroutine left suspended inside a function does not stop that
    # function's later calls from being measured, here or in other
    # coroutines; 20,000 of them stay suspended.
    "suspended": (COMMON + """
function work(ms) spin(ms) coroutine.yield() end
local kept = {}
for i = 1, 20000 do
  local co = coroutine.create(work)
  coroutine.resume(co, 0)
  kept[i] = co
end
function plain(ms) spin(ms) end
function work_plain(ms) plain(ms) end
work_plain(10)
local co = coroutine.create(function() plain(10) coroutine.yield() plain(10) end)
coroutine.resume(co)
plain(10)
coroutine.resume(co)
local finish = coroutine.create(work)
coroutine.resume(finish, 20)
coroutine.resume(finish)
""", ["-profile"]),
    # An unprotected error ends the game, and the report is still printed.
    "panic": (COMMON + """
function game_init() spin(1) error("init failed") end
""", ["-profile"]),
    # Not switched on by a word that is not exactly the switch.
    "off": (COMMON + "spin(1)\n", ["-Profile"]),
}


def tables(stdout):
    """{title: [(location, name, value)]} in printed order."""
    result, title = {}, None
    for line in stdout.splitlines():
        if line.startswith("Top 20 "):
            title = line[len("Top 20 "):-1]
            result[title] = []
        elif line == "-----":
            title = None
        elif title:
            m = LINE.match(line)
            assert m, f"bad report line {line!r}"
            result[title].append((m.group(1), m.group(2), float(m.group(3))))
    return result


MAIN = "quillon_scripts/main.lua"


def by_location(rows):
    return {location: value for location, _, value in rows}


def by_name(rows):
    return {name: value for _, name, value in rows}


def check_recursion(r, t):
    assert by_name(t["calls"]) == {"rec": 11, "spin": 1}
    time = by_name(t["time"])
    assert time["spin"] >= 30 and time["spin"] <= time["rec"] < 2 * time["spin"], time


def check_five(r, t):
    for title in ("time", "mem", "calls"):
        assert len(t[title]) == 5, title
        for location, name, _ in t[title]:
            assert not location.startswith("[C]") and not location.endswith(":0"), location
    # less is called by table.sort, from C, so it has no name.
    assert sorted(by_name(t["calls"])) == ["(null)", "f1", "f2", "f3", "spin"]
    assert by_name(t["calls"])["f1"] == 1


def check_errors(r, t):
    assert "false\tquillon_scripts/main.lua:4: bad" in r.stdout
    calls, time = by_name(t["calls"]), by_name(t["time"])
    # pcall calls outer from C, under no name.
    unnamed = [(location, v) for location, name, v in t["calls"] if name == "(null)"]
    assert calls["outer"] == 3 and calls["inner"] == 4
    assert sorted(unnamed) == [("quillon_scripts/main.lua:5", 1), ("quillon_scripts/main.lua:8", 1)], unnamed
    # Four activations of 20 ms each: an activation left open by the error
    # would swallow the later ones.
    assert time["inner"] >= 75, time
    # outer's records (named, and unnamed under pcall) hold inner's time.
    outer_total = sum(v for location, _, v in t["time"] if location.endswith(":5"))
    assert outer_total >= time["inner"], t["time"]


def check_folded(r, t):
    text = r.text("stacks.txt")
    assert text, "no stacks file"
    totals = {}
    for line in text.splitlines():
        stack, _, us = line.rpartition(" ")
        assert stack and us.isdigit(), line
        for frame in set(stack.split(";")):
            totals[frame] = totals.get(frame, 0) + int(us)
    for location, name, ms in t["time"]:
        frame = f"{location} {name}"
        assert abs(totals.get(frame, 0) / 1000 - ms) < 0.05, (frame, totals.get(frame), ms)
    names = [[f.split(" ")[1] for f in l.rpartition(" ")[0].split(";")] for l in text.splitlines()]
    assert ["top", "mid", "leaf", "spin"] in names and ["top", "leaf", "spin"] in names, names


def folded_lines(r):
    text = r.text("stacks.txt")
    assert text, "no stacks file"
    return [line.rpartition(" ")[0].split(";") for line in text.splitlines()]


def check_tail_calls(r, t):
    calls, time = by_location(t["calls"]), by_name(t["time"])
    assert calls[MAIN + ":4"] == 40001 and calls[MAIN + ":5"] == 40001 and calls[MAIN + ":6"] == 40000, calls
    assert time["spin"] <= time["rec"] < 2 * time["spin"], time
    stacks = folded_lines(r)
    deepest = max(len(s) for s in stacks)
    assert len(stacks) <= 8 and deepest <= 2, f"{len(stacks)} stacks, {deepest} deep"
    assert len(r.text("stacks.txt")) < 4096


def check_deep_tail(r, t):
    assert by_name(t["calls"])["rec"] == 400001
    stacks = folded_lines(r)
    deepest = max(len(s) for s in stacks)
    assert len(stacks) <= 4 and deepest <= 2, f"{len(stacks)} stacks, {deepest} deep"


def check_suspended(r, t):
    calls, time = by_name(t["calls"]), by_name(t["time"])
    # work is the body of the coroutines, called from C, so it has no name.
    work = MAIN + ":4"
    assert by_location(t["calls"])[work] == 20001 and calls["plain"] == 4, calls
    # plain: 10 ms under work_plain, twice 10 ms in the coroutine and 10 ms
    # here while that coroutine is suspended inside it.
    assert time["plain"] >= 40, time
    assert time["work_plain"] >= 10, time
    assert by_location(t["time"])[work] >= 20, time


def check_panic(r, t):
    assert r.status == 1
    assert "PANIC: unprotected error" in r.stderr
    # game_init is called from C, so it has no name.
    assert by_name(t["calls"]) == {"(null)": 1, "spin": 1}


def check_off(r, t):
    assert t == {}


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    for name, (source, args) in CASES.items():
        (scripts / "main.lua").write_text(source)
        r = ctx.run(args=["trevan", *args])
        where = f"case {name}\n" + r.describe()
        if name != "panic":
            assert r.status == 0, where
        try:
            globals()["check_" + name](r, tables(r.stdout))
        except (AssertionError, KeyError) as failure:
            raise AssertionError(f"{failure!r}\n{where}") from None
