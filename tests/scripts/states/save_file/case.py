# The "MSV0" file's exact bytes, the kinds of values a save hook may return,
# and that a failing save hook never costs the previous file.
import struct


def u32(n):
    return struct.pack("<I", n)


def entry(name, data):
    return u32(len(name)) + name + u32(len(data)) + data


def test(ctx):
    old = b"an earlier save, longer than the new one" * 3
    (ctx.dir / "s.msv").write_bytes(old)

    r = ctx.run(args=["two"])
    assert r.status == 0, r.describe()
    assert r.read("s.msv") == b"MSV0" + u32(2) + entry(b"menu", b"") + entry(b"level", b"x=3"), r.read("s.msv")
    assert sorted(p.name for p in ctx.dir.iterdir() if p.suffix == ".tmp") == [], r.describe()

    r = ctx.run(args=["kinds"])
    assert r.status == 0, r.describe()
    expected = b"MSV0" + u32(3) + entry(b"num", b"12.5") + entry(b"tbl", b"") + entry(b"nul", b"a\0b")
    assert r.read("s.msv") == expected, r.read("s.msv")
    assert r.stdout == "true\t3\tnum:12.5 tbl: nul:a\\0b\n", r.describe()

    # An error in a save hook ends the game; the previous file stays whole.
    (ctx.dir / "s.msv").write_bytes(old)
    r = ctx.run(args=["failing"])
    assert r.status == 1 and "cannot save" in r.stderr, r.describe()
    assert r.read("s.msv") == old
    assert [p.name for p in ctx.dir.iterdir() if p.suffix == ".tmp"] == [], r.describe()

    r = ctx.run(args=["no_folder"])
    assert r.status == 1, r.describe()
    assert "ERROR: Unable to open file missing/s.msv for writing" in r.log_lines, r.describe()
