#!/usr/bin/env python3
"""Spritemark: the engine (bench_spritemark) and LOVE 11.4 (love/) draw the
same four scenes of N sprites in an 800x600 window on one private Xvfb
display. Prints the milliseconds of work per frame (pacing excluded) for each
N, side by side with their ratio, and the largest N that fits in 16.7 ms,
interpolated linearly between the two measured sizes around it.

    python3 bench/spritemark/run.py [--bench build/bench/bench_spritemark]
        [--scenes abcd] [--sizes 100,200,...] [--no-love]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZES = [100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000]
BUDGET_MS = 16.7
SCENES = {
    "a": "32x32, one texture",
    "b": "32x32, four textures interleaved",
    "c": "32x32, one texture, moved in Lua",
    "d": "4x4, one texture",
}


def start_display():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number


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
    env = dict(os.environ, DISPLAY=display)
    env.pop("SDL_VIDEODRIVER", None)
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "love.txt"
        subprocess.run([love, str(HERE / "love"), str(out), scenes, ",".join(map(str, sizes))],
                       env=env, capture_output=True, check=True, timeout=3600)
        results = {}
        for line in out.read_text().splitlines():
            scene, n, ms = line.split()
            results[(scene, int(n))] = float(ms)
    return results


def largest_fitting(results, scene, sizes):
    points = [(n, results[(scene, n)]) for n in sizes if (scene, n) in results]
    if not points or points[0][1] > BUDGET_MS:
        return None
    for (n0, t0), (n1, t1) in zip(points, points[1:]):
        if t1 > BUDGET_MS:
            return int(n0 + (n1 - n0) * (BUDGET_MS - t0) / (t1 - t0))
    return points[-1][0]


def fmt(v, spec="{:.3f}"):
    return spec.format(v) if v is not None else "-"


def main():
    parser = argparse.ArgumentParser()
    root = HERE.parent.parent
    parser.add_argument("--bench", default=str(root / "build" / "bench" / "bench_spritemark"))
    parser.add_argument("--love", default=shutil.which("love") or "love")
    parser.add_argument("--scenes", default="abcd")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--no-love", action="store_true")
    opts = parser.parse_args()
    sizes = [int(s) for s in opts.sizes.split(",")]

    xvfb, display = start_display()
    try:
        engine, allocs = run_engine(opts.bench, display, opts.scenes, sizes)
        love = {} if opts.no_love else run_love(opts.love, display, opts.scenes, sizes)
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()

    for scene in opts.scenes:
        print(f"\nScene {scene}: {SCENES[scene]}")
        print(f"{'N':>8} {'engine ms':>10} {'LOVE ms':>10} {'LOVE/engine':>12} {'allocs':>7}")
        for n in sizes:
            e, l = engine.get((scene, n)), love.get((scene, n))
            ratio = l / e if e and l else None
            print(f"{n:>8} {fmt(e):>10} {fmt(l):>10} {fmt(ratio, '{:.2f}'):>12} {fmt(allocs.get((scene, n)), '{:.0f}'):>7}")

    print(f"\nLargest N within {BUDGET_MS} ms per frame")
    print(f"{'scene':>5} {'engine':>8} {'LOVE':>8} {'engine/LOVE':>12}")
    for scene in opts.scenes:
        e = largest_fitting(engine, scene, sizes)
        l = largest_fitting(love, scene, sizes)
        ratio = e / l if e and l else None
        print(f"{scene:>5} {fmt(e, '{}'):>8} {fmt(l, '{}'):>8} {fmt(ratio, '{:.2f}'):>12}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
