"""Table-driven value checks. The case's main script does
`local show = require("show")` and calls show(name, f) once per case; show
prints "name<TAB>result", or "name<TAB>error: <message>" (without the script
position) when f raises. The case compares those lines with its table of
expected texts.

The expected texts are those of a PUC Lua 5.1 build. Lua's standard argument
error ("bad argument #N to 'name' (...)") takes the function's name from the
call site, and LuaJIT names it differently in two cases: a C function
reached by a tail call (`return f(x)`) is named '?', and a metamethod is
named by its event ('__add') where PUC Lua says '?'. Under LuaJIT those two
forms are accepted; everything else must match exactly."""
import re

SHOW_LUA = r'''
return function(name, f)
  local ok, v = pcall(f)
  if ok then
    print(name .. "\t" .. tostring(v))
  else
    local message = tostring(v):gsub("^quillon_scripts/main%.lua:%d+: ", "")
    print(name .. "\terror: " .. message)
  end
end
'''


def results(stdout):
    found = {}
    for line in stdout.splitlines():
        name, sep, value = line.partition("\t")
        if sep:
            assert name not in found, f"case {name} printed twice"
            found[name] = value
    return found


ARGERROR = re.compile(r"^(.*bad argument #\d+ to )'([^']*)'( .*)$", re.S)


def same_text(lua, want, got):
    if want == got:
        return True
    if lua != "luajit" or got is None:
        return False
    w, g = ARGERROR.match(want), ARGERROR.match(got)
    if not w or not g or (w.group(1), w.group(3)) != (g.group(1), g.group(3)):
        return False
    return g.group(2) == "?" or (w.group(2) == "?" and g.group(2).startswith("__"))


def run_table(ctx, expected, args=None):
    """Runs the game with the show helper beside its main script and checks
    every case against `expected` (name -> text). Returns the Result."""
    (ctx.dir / "quillon_scripts" / "show.lua").write_text(SHOW_LUA)
    r = ctx.run(args=args)
    assert r.status == 0, r.describe()
    found = results(r.stdout)
    wrong = [f"  {name}: expected {want!r}, got {found.get(name)!r}"
             for name, want in expected.items() if not same_text(ctx.lua, want, found.get(name))]
    extra = sorted(set(found) - set(expected))
    assert not wrong and not extra, (
        "mismatches:\n" + "\n".join(wrong) + f"\nunexpected cases: {extra}\n" + r.describe())
    return r
