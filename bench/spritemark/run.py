#!/usr/bin/env python3
"""Spritemark: the engine's game (game/, drawing from Lua), LOVE 11.4
(love/) and, as the engine's floor, the same frames queued from C
(bench_spritemark) draw the same four scenes of N sprites in an 800x600
window on one private Xvfb display. Prints the milliseconds of work per frame
(pacing excluded) for each N side by side, the ratio of LOVE to the game, and
the largest N that fits in 16.7 ms, interpolated linearly between the two
measured sizes around it. Each program runs --repeat times, in turn, and each
point keeps its fastest time: other work on the machine only ever adds time.
A scene stops growing once a frame takes more than 400 ms.

    python3 bench/spritemark/run.py [--trevan build/trevan]
        [--bench build/bench/bench_spritemark] [--scenes abcd]
        [--sizes 100,200,...] [--repeat 3] [--no-love] [--no-c]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import struct
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from lovepeer import display_env, fmt, largest_fitting, private_display  # noqa: E402

SIZES = [100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000]
BUDGET_MS = 16.7
SCENES = {
    "a": "32x32, one texture",
    "b": "32x32, four textures interleaved",
    "c": "32x32, one texture, moved in Lua",
    "d": "4x4, one texture",
}


def write_png(path, size, rgba):
    raw = (b"\0" + bytes(rgba) * size) * size

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_lines(path):
    results = {}
    for line in Path(path).read_text().splitlines():
        scene, n, ms = line.split()
        results[(scene, int(n))] = float(ms)
    return results


def run_game(trevan, display, scenes, sizes):
    """The engine's game, in a copy of game/ with its textures beside it."""
    env = display_env(display)
    with tempfile.TemporaryDirectory() as work:
        game = Path(work) / "game"
        shutil.copytree(HERE / "game", game)
        # The tints of love/main.lua, at three-quarter opacity.
        for i, rgb in enumerate([(255, 255, 255), (255, 191, 191), (191, 255, 191), (191, 191, 255)]):
            write_png(game / f"sprite{i + 1}.png", 32, rgb + (191,))
        write_png(game / "tiny.png", 4, (255, 255, 255, 191))
        out = game / "game.txt"
        subprocess.run([str(Path(trevan).resolve()), str(out), scenes, ",".join(map(str, sizes))],
                       cwd=game, env=env, capture_output=True, check=True, timeout=3600)
        return read_lines(out)


def run_engine(bench, display, scenes, sizes):
    pattern = "^scene_[%s]/(%s)/" % (scenes, "|".join(map(str, sizes)))
    env = dict(os.environ, SPRITEMARK_DISPLAY=display)
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run([str(Path(bench).resolve()), "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                             cwd=work, env=env, capture_output=True, text=True, check=True).stdout
    results = {}
    allocs = {}
    for b in json.loads(out)["benchmarks"]:
        scene, n = b["name"].split("/")[:2]
        key = (scene[-1], int(n))
        results[key] = b["real_time"]  # ms
        allocs[key] = b.get("allocs_per_frame", 0)
    return results, allocs


def run_love(love, display, scenes, sizes):
    env = display_env(display)
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "love.txt"
        subprocess.run([love, str(HERE / "love"), str(out), scenes, ",".join(map(str, sizes))],
                       env=env, capture_output=True, check=True, timeout=3600)
        return read_lines(out)


def fastest(best, results):
    for key, ms in results.items():
        best[key] = min(ms, best.get(key, ms))


def fitting(results, scene, sizes):
    return largest_fitting([(n, results[(scene, n)]) for n in sizes if (scene, n) in results], BUDGET_MS)


def main():
    parser = argparse.ArgumentParser()
    root = HERE.parent.parent
    parser.add_argument("--trevan", default=str(root / "build" / "trevan"))
    parser.add_argument("--bench", default=str(root / "build" / "bench" / "bench_spritemark"))
    parser.add_argument("--love", default=shutil.which("love") or "love")
    parser.add_argument("--scenes", default="abcd")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--no-love", action="store_true")
    parser.add_argument("--no-c", action="store_true")
    parser.add_argument("--repeat", type=int, default=3)
    opts = parser.parse_args()
    sizes = [int(s) for s in opts.sizes.split(",")]
    if not opts.no_love and not shutil.which(opts.love):
        print("LOVE not found (Debian package love): its column stays empty")
        opts.no_love = True

    with private_display() as display:
        game, engine, allocs, love = {}, {}, {}, {}
        for _ in range(opts.repeat):
            fastest(game, run_game(opts.trevan, display, opts.scenes, sizes))
            if not opts.no_c:
                times, allocs = run_engine(opts.bench, display, opts.scenes, sizes)
                fastest(engine, times)
            if not opts.no_love:
                fastest(love, run_love(opts.love, display, opts.scenes, sizes))

    for scene in opts.scenes:
        print(f"\nScene {scene}: {SCENES[scene]}")
        print(f"{'N':>8} {'game ms':>10} {'LOVE ms':>10} {'LOVE/game':>10} {'C ms':>10} {'C allocs':>9}")
        for n in sizes:
            g, l, e = game.get((scene, n)), love.get((scene, n)), engine.get((scene, n))
            ratio = l / g if g and l else None
            print(f"{n:>8} {fmt(g):>10} {fmt(l):>10} {fmt(ratio, '{:.2f}'):>10} {fmt(e):>10} "
                  f"{fmt(allocs.get((scene, n)), '{:.0f}'):>9}")

    print(f"\nLargest N within {BUDGET_MS} ms per frame")
    print(f"{'scene':>5} {'game':>8} {'LOVE':>8} {'game/LOVE':>10} {'C':>8}")
    for scene in opts.scenes:
        g = fitting(game, scene, sizes)
        l = fitting(love, scene, sizes)
        e = fitting(engine, scene, sizes)
        ratio = g / l if g and l else None
        print(f"{scene:>5} {fmt(g, '{}'):>8} {fmt(l, '{}'):>8} {fmt(ratio, '{:.2f}'):>10} {fmt(e, '{}'):>8}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
