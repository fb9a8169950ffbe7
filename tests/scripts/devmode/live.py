"""A game running in development mode while the test changes its files:
start it, read the screen of its display, wait for what should appear."""
import os
import struct
import subprocess
import time

from runner import PrivateDisplay
from video_api.pixels import Image

# Upper bound for anything to appear; the wait ends as soon as it does.
PATIENCE = 60


class LiveGame:
    def __init__(self, ctx, args=("-dev",)):
        self.ctx = ctx
        if ctx.display is None:
            ctx.display = PrivateDisplay()
        self.display = ctx.display.name
        env = dict(os.environ, DISPLAY=self.display, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
        # Outside the watched game folder.
        self.out_path = ctx.dir.parent / "stdout.txt"
        self.err_path = ctx.dir.parent / "stderr.txt"
        self.out = open(self.out_path, "wb")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([ctx.trevan, *args], cwd=ctx.dir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)

    def log(self):
        path = self.ctx.dir / "trevan.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def describe(self):
        self.out.flush()
        self.err.flush()
        return (f"running: {self.proc.poll() is None}\n--- stderr ---\n{self.err_path.read_text(errors='replace')}"
                f"\n--- trevan.log ---\n{self.log()}")

    def screen(self):
        """The display's root window as an Image (the game's window sits at
        its top-left corner: no window manager runs)."""
        data = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                              capture_output=True, check=True, timeout=30).stdout
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
        assert bits_per_pixel in (24, 32), f"xwd: {bits_per_pixel} bits per pixel"
        size = bits_per_pixel // 8
        start = header_size + ncolors * 12
        order = "little" if byte_order == 0 else "big"
        rows = []
        for y in range(height):
            line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * size]
            row = bytearray()
            for x in range(0, len(line), size):
                value = int.from_bytes(line[x:x + size], order)
                row += bytes(((value >> 16) & 255, (value >> 8) & 255, value & 255, 255))
            rows.append(bytes(row))
        return Image(width, height, rows)

    def wait_for(self, what, predicate):
        """Polls predicate() until it holds; fails naming `what`."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if predicate():
                return
            assert self.proc.poll() is None, f"the game ended while waiting for {what}\n" + self.describe()
            time.sleep(0.1)
        raise AssertionError(f"never saw {what}\n" + self.describe())

    def wait_for_pixel(self, what, x, y, rgb):
        self.wait_for(what, lambda: _near(self.screen().rgb(x, y), rgb))

    def key(self, window_title, name):
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", window_title,
                        "windowfocus", "--sync"], env=env, check=True, capture_output=True, timeout=30)
        subprocess.run(["xdotool", "key", name], env=env, check=True, capture_output=True, timeout=30)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.out.close()
        self.err.close()


def _near(a, b, tolerance=8):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))
