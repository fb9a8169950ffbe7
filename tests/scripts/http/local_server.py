"""The local HTTP server of tests/support for script cases."""
import subprocess
import sys
from pathlib import Path

SERVER = Path(__file__).resolve().parents[2] / "support" / "http_test_server.py"


class LocalServer:
    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, str(SERVER)], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), "the local server did not start"
        self.base = "http://127.0.0.1:" + line.split()[1]
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)
