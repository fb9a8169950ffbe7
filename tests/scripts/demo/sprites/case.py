# The demo's atlas (examples/demo/sprites/atlas.png) is what make_sprites.py
# draws into the rectangles of the hand-written sprites/sheet.mml: run on a
# copy, it writes the committed bytes again and leaves the sheet as it is.
# A sheet that does not fit the drawings is refused with a message naming
# the fault, the atlas untouched.
import shutil
import subprocess
import sys

# (what the sheet says, what it says instead, the message)
BROKEN = [
    ("( src 38,262,54,278 )", "( src 38,262,54,279 )", "gem is 16 x 17, its drawing 16 x 16"),
    ("( src 38,262,54,278 )", "( src 30,262,46,278 )", "gem and shadow overlap, with their padding of 2 texels"),
    ("( src 2,2,258,258 )", "( src 1,2,257,258 )", "space and its padding leave the 512 x 512 atlas"),
    ("( frames 8 )", "( frames 7 )", "ship has 7 frames, its drawing 8"),
    ("( offset 32,64 )", "( offset 32,0 )", "the frames of ship do not touch"),
    ("    ( img white ( tex atlas.png ) ( src 58,262,62,266 ) )\n", "", "the drawings are ['gem', 'glow', 'shadow', "
     "'ship', 'space', 'vignette', 'white']"),
    ("( img gem ( tex atlas.png )", "( img gem ( tex gem.png )", "gem is not in atlas.png"),
    ("( preload space )", "( preload )", "line 8: a node is ( name value children... )"),
]


def _make(ctx):
    return subprocess.run([sys.executable, str(ctx.dir / "make_sprites.py")], capture_output=True, text=True,
                          timeout=120)


def test(ctx):
    demo = ctx.case_dir.parents[3] / "examples" / "demo"
    shutil.copy(demo / "make_sprites.py", ctx.dir)
    shutil.copytree(demo / "sprites", ctx.dir / "sprites")
    committed = (demo / "sprites" / "atlas.png").read_bytes()
    (ctx.dir / "sprites" / "atlas.png").unlink()
    made = _make(ctx)
    assert made.returncode == 0, made.stderr
    assert (ctx.dir / "sprites" / "atlas.png").read_bytes() == committed, \
        "make_sprites.py and sheet.mml no longer make the committed atlas.png"
    sheet = (demo / "sprites" / "sheet.mml").read_text()
    assert (ctx.dir / "sprites" / "sheet.mml").read_text() == sheet, "make_sprites.py wrote sheet.mml"

    for said, instead, message in BROKEN:
        assert sheet.count(said) == 1, said
        (ctx.dir / "sprites" / "sheet.mml").write_text(sheet.replace(said, instead))
        refused = _make(ctx)
        assert refused.returncode != 0 and message in refused.stderr, f"{instead!r}: {refused.stderr}"
        assert (ctx.dir / "sprites" / "atlas.png").read_bytes() == committed, instead
