# tmx2btm writes, beside the BTM0 file, an MML file of the map's objects
# (every shape, their names, classes, sizes, rotations and typed
# properties) and of the map's own properties, which mml.read reads back.
import subprocess
from pathlib import Path

WINDOW = True

EXPECTED = """\
map\tmap\tlevel.tmx\t4\t16
map property\tmusic\tfile\tsounds/level1.ogg
map property\tgravity\tfloat\t9.5
map property\ttitle\tstring\tThe "first" level
object\t1\tdoor exit things rectangle 8 16 16 32 15\t-
object property\t1\tto\tstring\tlevel2
object property\t1\tlocked\tbool\ttrue
object property\t1\thp\tint\t3
object\t2\tstart spawn things point 4 40 0 0 0\t-
object\t3\t  things ellipse 20 20 10 6 0\t-
object\t4\tzone  things polygon 0 0 0 0 0\t0,0 32,0 16,24
object\t5\t  things polyline 1 2 0 0 0\t0,0 10,5
object\t6\tsign  things text 30 30 40 12 0\tHello there
btm object\t1\t0\t16
btm object\t2\t0\t32
btm object\t3\t16\t16
btm object\t4\t0\t0
btm object\t5\t0\t0
btm object\t6\t16\t16
"""


def test(ctx):
    tool = Path(ctx.trevan).parent / "tools" / "tmx2btm" / "tmx2btm"
    done = subprocess.run([str(tool), "level.tmx", "level.btm"], cwd=ctx.dir, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert r.stdout == EXPECTED, r.describe()
