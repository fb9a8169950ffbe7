import shutil

# argv holds every argument, the program path first; only the exact switch
# "-fsdev" turns development mode on.
CASES = [
    (["-fsdev", "level3"], True),
    (["-fsdevx", "-FSDEV", "-Profile"], False),
    ([], False),
]


def test(ctx):
    # Run from two folders down, so that the development folder ../../bin/
    # stays inside this case's own directory.
    root = ctx.dir
    game = root / "deep" / "game"
    shutil.copytree(root / "quillon_scripts", game / "quillon_scripts")
    (root / "bin").mkdir()
    (root / "bin" / "only_in_bin.txt").write_text("dev copy")
    ctx.dir = game
    for args, devmode in CASES:
        r = ctx.run(args=args)
        where = f"args {args}\n" + r.describe()
        assert r.status == 0, where
        lines = r.stdout.splitlines()
        expected = [f"1\t{ctx.trevan}"] + [f"{i + 2}\t{a}" for i, a in enumerate(args)]
        expected += [f"count\t{len(args) + 1}", f"devmode\t{str(devmode).lower()}"]
        assert lines == expected, where
