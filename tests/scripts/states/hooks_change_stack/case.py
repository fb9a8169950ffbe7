# Leave, preenter and save hooks run while the stack is being changed or
# saved: a push, pop or replace from inside them is refused with a script
# error, the operation under way completes on the stack as it was, and the
# lock is released even when a hook's error is caught. (Such hooks used to
# write past the 16 entries, underflow the size, or write a save file from a
# stack that changed under it.)
import struct

REFUSED = "States stack cannot change inside a leave, preenter or save hook"

PRELUDE = """
local function trace(...) print(...) end
local function try(f, ...)
    local ok, err = pcall(f, ...)
    trace(ok, ok or err:match("States stack cannot change[^\\n]*") or err)
end
local function state(hooks)
    hooks.update = hooks.update or function() return false end
    return hooks
end
states.register("base", state({}))
"""

CASES = {
    # Fifteen states, then a push whose leave hook pushes as well.
    "push_in_leave_on_full_stack": ("""
states.register("pusher", state({leave = function() try(states.push, "base") end}))
for i = 1, 14 do states.push("base") end
states.push("pusher")
states.push("base")
trace(states.size())
""", f"false\t{REFUSED}\n16\n"),
    "pop_in_leave_during_pop": ("""
states.register("popper", state({leave = function() try(states.pop) end}))
states.push("popper")
states.pop()
trace(states.size())
""", f"false\t{REFUSED}\n0\n"),
    "pop_in_leave_during_replace": ("""
states.register("popper", state({leave = function() try(states.pop) end}))
states.push("popper")
states.replace("base")
trace(states.size(), states.top())
""", f"false\t{REFUSED}\n1\tbase\n"),
    "replace_in_preenter": ("""
states.register("swapper", state({preenter = function() try(states.replace, "base") end}))
states.push("base")
states.push("swapper")
trace(states.size(), states.top())
""", f"false\t{REFUSED}\n2\tswapper\nfalse\t{REFUSED}\n"),  # again as the loop starts
    "lock_released_after_caught_error": ("""
states.register("broken", state({preenter = function() error("preenter failed") end}))
states.push("base")
local ok = pcall(states.push, "broken")
trace(ok)
try(states.pop)
trace(states.size())
""", "false\ntrue\ttrue\n1\n"),
}

# Save hooks that change the stack: refused, and the file is written from the
# stack as it was when the save began.
SAVE = """
states.register("long_name_state", state({save = function()
    try(states.replace, "base")
    try(states.pop)
    return "kept"
end}))
states.push("base")
states.push("long_name_state")
states.save("s.msv")
trace(states.size(), states.top())
"""


def u32(n):
    return struct.pack("<I", n)


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    for name, (source, expected) in CASES.items():
        (scripts / "main.lua").write_text(PRELUDE + source)
        r = ctx.run()
        assert r.status == 0 and r.stdout == expected, f"case {name}\n" + r.describe()

    (scripts / "main.lua").write_text(PRELUDE + SAVE)
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.stdout == f"false\t{REFUSED}\nfalse\t{REFUSED}\n2\tlong_name_state\n", r.describe()
    assert r.read("s.msv") == (b"MSV0" + u32(2) + u32(4) + b"base" + u32(0) + u32(15) + b"long_name_state"
                               + u32(4) + b"kept"), r.read("s.msv")
