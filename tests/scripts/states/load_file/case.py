# Loading saved stacks: a good file pushes its states without hooks other
# than load; a missing, empty-count, wrong-magic, truncated or hostile file
# returns false and leaves the stack as it was.
import struct

from values.results import run_table


def u32(n):
    return struct.pack("<I", n)


def entry(name, data):
    return u32(len(name)) + name + u32(len(data)) + data


def msv(*entries, count=None):
    return b"MSV0" + u32(len(entries) if count is None else count) + b"".join(entries)


NOTHING = "false base []"
VALID = msv(entry(b"menu", b""), entry(b"level", b"x=3"))

FILES = {
    "valid": (VALID, "true base,menu,level [menu= level=x=3]"),
    "zero_byte_data": (msv(entry(b"level", b"a\0b")), "true base,level [level=a\\0b]"),
    "trailing_bytes": (VALID + b"junk", "true base,menu,level [menu= level=x=3]"),
    "fills_the_stack": (msv(*[entry(b"menu", b"")] * 15), "true base" + ",menu" * 15 + " [" + " ".join(["menu="] * 15) + "]"),
    "missing": (None, NOTHING),
    "count_zero": (msv(), NOTHING),
    "wrong_magic": (b"MSV1" + VALID[4:], NOTHING),
    "empty": (b"", NOTHING),
    "three_bytes": (b"MSV", NOTHING),
    "count_huge": (msv(entry(b"menu", b""), count=0xFFFFFFFF), NOTHING),
    "more_than_room": (msv(*[entry(b"menu", b"")] * 16), NOTHING),
    "name_length_huge": (msv(u32(0xFFFFFFFF) + b"menu" + u32(0)), NOTHING),
    "name_of_16": (msv(entry(b"abcdefghijklmnop", b"")), NOTHING),
    "unknown_name": (msv(entry(b"boss", b"")), NOTHING),
    "unknown_second": (msv(entry(b"menu", b""), entry(b"boss", b"")), NOTHING),
    "name_with_zero": (msv(entry(b"menu\0", b"")), NOTHING),
    "data_length_huge": (msv(u32(5) + b"level" + u32(0xFFFFFFFF) + b"x=3"), NOTHING),
    "data_one_past_end": (msv(u32(5) + b"level" + u32(4) + b"x=3"), NOTHING),
}
# Every cut of a good file short of its end.
for n in range(4, len(VALID)):
    FILES[f"cut_{n}"] = (VALID[:n], NOTHING)


def test(ctx):
    names = []
    for name, (data, _) in FILES.items():
        path = name + ".msv"
        names.append(path)
        if data is not None:
            (ctx.dir / path).write_bytes(data)
    (ctx.dir / "cases.txt").write_text("\n".join(names) + "\n")
    r = run_table(ctx, {name + ".msv": want for name, (_, want) in FILES.items()})
    assert not any(line.startswith("ERROR") for line in r.log_lines), r.describe()
    assert "WARNING: Unable to load states from cut_20.msv: truncated" in r.log_lines, r.describe()
    assert "WARNING: Unable to load states from unknown_name.msv: unknown state" in r.log_lines, r.describe()
