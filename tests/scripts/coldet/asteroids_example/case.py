# A small standalone game world: rocks drifting on a torus, a ship that
# collects gems (removing them from inside the pair callback) and fires a
# laser by segment cast. The ship wraps around the right edge, every gem on
# its path is collected exactly once, and every object stays in the base
# period of the world.
from values.results import results


def test(ctx):
    r = ctx.run()
    assert r.status == 0, r.describe()
    assert "Bytes still allocted" not in r.stderr, r.describe()
    found = results(r.stdout)
    assert found.get("gems") == "5", r.describe()
    assert found.get("gems_left") == "0", r.describe()
    # 20 + 240 * 3 = 740, one lap of 640 later.
    assert found.get("ship_x") == "100", r.describe()
    assert found.get("inside_base_period") == "true", r.describe()
    assert int(found.get("bounces", "0")) > 0, r.describe()
    shots = found.get("laser", "").split(",")
    assert len(shots) == 4 and all(s == "miss" or s.startswith("rock ") for s in shots), r.describe()
