#!/usr/bin/env python3
"""Idle frame: the CPU time an idle game (one state drawing one sprite in an
800x600 window on a private Xvfb display) takes per frame, and as a share of
one core over its run. Each engine binary given runs --repeat times, in turn,
so that binaries compared run side by side; the median and range of the runs
are printed for each.

    python3 bench/idle_frame/run.py [--trevan build/trevan ...] [--frames 300]
        [--repeat 3]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
from lovepeer import display_env, private_display  # noqa: E402


def run_once(trevan, display, frames):
    """(CPU ms per frame, share of one core) of one run."""
    with tempfile.TemporaryDirectory() as work:
        game = Path(work) / "game"
        shutil.copytree(HERE / "game", game)
        shutil.copy(ROOT / "assets" / "gui.png", game / "sprite.png")
        start = time.monotonic()
        proc = subprocess.Popen([str(Path(trevan).resolve()), str(frames)], cwd=game, env=display_env(display),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        if status != 0:
            raise RuntimeError(f"{trevan} ended with status {status}")
        cpu = usage.ru_utime + usage.ru_stime
        return cpu * 1000 / frames, cpu / wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trevan", action="append", default=None)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    opts = parser.parse_args()
    binaries = opts.trevan or [str(ROOT / "build" / "trevan")]
    runs = {b: [] for b in binaries}
    with private_display() as display:
        for _ in range(opts.repeat):
            for b in binaries:
                runs[b].append(run_once(b, display, opts.frames))
    print(f"{'binary':<40} {'CPU ms/frame':>22} {'share of a core':>24}")
    for b, rs in runs.items():
        ms = [r[0] for r in rs]
        share = [r[1] * 100 for r in rs]
        print(f"{b:<40} {statistics.median(ms):>8.3f} ({min(ms):.3f}-{max(ms):.3f}) "
              f"{statistics.median(share):>9.1f}% ({min(share):.1f}-{max(share):.1f}%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
