#!/usr/bin/env python3
"""Spritemark scene a in the browser: the engine's game (game/) built as a
page (scripts/web.sh) and run in Debian's Chromium headless (software GL,
SwiftShader), beside the desktop build on a private Xvfb display. Prints the
milliseconds of work per frame for each N, the ratio browser / desktop, and
the largest N within 16.7 ms for both. Each side runs --repeat times in
turn; each point keeps its fastest time. Needs the desktop build, and the
browser tests' tools (scripts/web-test.sh installs them).

    python3 bench/spritemark/web.py [--trevan build/trevan] [--scenes a]
        [--sizes 100,...] [--repeat 3]
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
from lovepeer import fmt, largest_fitting, private_display  # noqa: E402
from run import BUDGET_MS, fastest, run_game, write_png  # noqa: E402

SIZES = [100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000]


def build_page(work):
    game = Path(work) / "game"
    shutil.copytree(HERE / "game", game)
    for i, rgb in enumerate([(255, 255, 255), (255, 191, 191), (191, 255, 191), (191, 191, 255)]):
        write_png(game / f"sprite{i + 1}.png", 32, rgb + (191,))
    write_png(game / "tiny.png", 4, (255, 255, 255, 191))
    page = Path(work) / "page"
    subprocess.run(["bash", str(ROOT / "scripts" / "web.sh"), str(game), str(page)], check=True,
                   stdout=subprocess.DEVNULL)
    return page


def run_browser(page, scenes, sizes):
    out = subprocess.run(["node", str(HERE / "web_run.mjs"), str(page), scenes, ",".join(map(str, sizes))],
                         check=True, capture_output=True, text=True, timeout=3600).stdout
    results = {}
    for line in out.splitlines():
        scene, n, ms = line.split()
        results[(scene, int(n))] = float(ms)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trevan", default=str(ROOT / "build" / "trevan"))
    parser.add_argument("--scenes", default="a")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--repeat", type=int, default=3)
    opts = parser.parse_args()
    sizes = [int(s) for s in opts.sizes.split(",")]
    with tempfile.TemporaryDirectory() as work, private_display() as display:
        page = build_page(work)
        desktop, browser = {}, {}
        for _ in range(opts.repeat):
            fastest(desktop, run_game(opts.trevan, display, opts.scenes, sizes))
            fastest(browser, run_browser(page, opts.scenes, sizes))
    for scene in opts.scenes:
        print(f"\nScene {scene}")
        print(f"{'N':>8} {'desktop ms':>11} {'browser ms':>11} {'browser/desktop':>16}")
        for n in sizes:
            d, b = desktop.get((scene, n)), browser.get((scene, n))
            print(f"{n:>8} {fmt(d):>11} {fmt(b):>11} {fmt(b / d if b and d else None, '{:.2f}'):>16}")
        fd = largest_fitting([(n, desktop[(scene, n)]) for n in sizes if (scene, n) in desktop], BUDGET_MS)
        fb = largest_fitting([(n, browser[(scene, n)]) for n in sizes if (scene, n) in browser], BUDGET_MS)
        print(f"largest N within {BUDGET_MS} ms: desktop {fmt(fd, '{}')}, browser {fmt(fb, '{}')}, "
              f"browser/desktop {fmt(fb / fd if fb and fd else None, '{:.2f}')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
