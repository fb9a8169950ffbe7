"""Table-driven value checks. The case's main script does
`local show = require("show")` and calls show(name, f) once per case; show
prints "name<TAB>result", or "name<TAB>error: <message>" (without the script
position) when f raises. The case compares those lines with its table of
expected texts."""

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


def run_table(ctx, expected, args=None):
    """Runs the game with the show helper beside its main script and checks
    every case against `expected` (name -> text). Returns the Result."""
    (ctx.dir / "quillon_scripts" / "show.lua").write_text(SHOW_LUA)
    r = ctx.run(args=args)
    assert r.status == 0, r.describe()
    found = results(r.stdout)
    wrong = [f"  {name}: expected {want!r}, got {found.get(name)!r}"
             for name, want in expected.items() if found.get(name) != want]
    extra = sorted(set(found) - set(expected))
    assert not wrong and not extra, (
        "mismatches:\n" + "\n".join(wrong) + f"\nunexpected cases: {extra}\n" + r.describe())
    return r
