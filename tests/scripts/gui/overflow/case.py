# The widget table's 131 slots run out: "GUI hash map overflow" ends the game
# (status 1) at the 132nd button, after the warning from the 100th on.
import shutil
from pathlib import Path

WINDOW = True
STATUS = 1
ASSETS = Path(__file__).resolve().parents[4] / "assets"
WARNING = "WARNING: More than 75% of gui_state is being used"


def test(ctx):
    for name in ("gui.png", "nova.bft", "nova.png"):
        shutil.copy(ASSETS / name, ctx.dir / name)
    r = ctx.run()
    assert r.status == 1, r.describe()
    assert "ERROR: GUI hash map overflow" in r.log_lines, r.describe()
    assert "button 131" in r.stdout.splitlines() and "button 132" not in r.stdout, r.describe()
    # Warnings come with the 100th to the 131st allocation and with the
    # failed 132nd: 33 of them, the first after 99 quiet buttons; the log
    # writes the first and counts the rest.
    assert r.log_lines.count(WARNING) == 1, r.describe()
    assert f"{WARNING} (repeated 32 times)" in r.log_lines, r.describe()
