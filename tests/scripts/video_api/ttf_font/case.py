# A TrueType face loaded at run time draws the same pixels as the FONT file
# fontbake makes of the same face and size; it also kerns and takes extra
# characters.
import shutil
import subprocess
from pathlib import Path

from video_api.pixels import read_png

WINDOW = True
ENV = {"TREVAN_SCREENSHOT": "shot.png:2"}
FACE = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def test(ctx):
    fontbake = Path(ctx.trevan).parent / "tools" / "fontbake" / "fontbake"
    shutil.copy(FACE, ctx.dir / "DejaVuSans.ttf")
    baked = subprocess.run([str(fontbake), "--latin1", str(FACE), "16", str(ctx.dir / "baked.bft")],
                           capture_output=True, text=True)
    assert baked.returncode == 0, baked.stderr
    r = ctx.run()
    assert r.status == 0, r.describe()
    lines = dict(line.split("\t", 1) for line in r.stdout.splitlines() if "\t" in line)
    widths = lines["widths"].split("\t")
    assert widths[0] == widths[1], r.describe()
    heights = lines["heights"].split("\t")
    assert heights[0] == heights[1], r.describe()
    assert lines["kerned"] == "true" and lines["extra"] == "true", r.describe()
    assert lines["bad_size"].startswith("false\t"), r.describe()
    assert "still unfreed" not in r.log, r.describe()
    shot = read_png(r.dir / "shot.png")
    top = [shot.rgb(x, y) for y in range(0, 32) for x in range(256)]
    bottom = [shot.rgb(x, y) for y in range(32, 64) for x in range(256)]
    lit = sum(1 for p in top if p != (0, 0, 0))
    assert lit > 200, f"only {lit} text pixels"
    differ = sum(1 for a, b in zip(top, bottom) if a != b)
    assert differ == 0, f"{differ} pixels differ between the baked and the run-time font"
