# A request in flight at exit: the process ends quickly, no callback runs
# after the script state has closed, and the client shuts down.
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from local_server import LocalServer  # noqa: E402


def test(ctx):
    with LocalServer() as server:
        start = time.monotonic()
        r = ctx.run(args=[server.base], timeout=30)
        took = time.monotonic() - start
    assert r.status == 0, r.describe()
    assert took < 10, f"exit took {took:.1f}s\n" + r.describe()
    assert "called back" not in r.stdout, r.describe()
    assert "INFO: http closed" in r.stderr, r.describe()
