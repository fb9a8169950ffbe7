#!/usr/bin/env python3
"""Particlemark: the engine's particle module (bench_particlemark) and LOVE
11.4's ParticleSystem (love/) run the same scene of about N live particles in
48 systems in an 800x600 window on one private Xvfb display. Prints, for each
N, the milliseconds of one frame's work (update, draw, present; pacing
excluded) and of its update and draw part alone, the cost per live particle
of that part, and the largest N whose frame fits in 16.7 ms (interpolated
between the measured sizes around it). Each program runs --repeat times in
turn and every point keeps its fastest time. LOVE is skipped when missing.

    python3 bench/particlemark/run.py [--bench build/bench/bench_particlemark]
        [--sizes 1000,2000,...] [--repeat 3] [--no-love]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from lovepeer import display_env, fmt, largest_fitting, private_display  # noqa: E402

SIZES = [1000, 2000, 5000, 10000, 20000, 50000, 100000]
BUDGET_MS = 16.7


def run_engine(bench, display, sizes):
    pattern = "^BM_particles/(%s)/" % "|".join(map(str, sizes))
    env = dict(os.environ, PARTICLEMARK_DISPLAY=display)
    with tempfile.TemporaryDirectory() as work:
        out = subprocess.run([str(Path(bench).resolve()), "--benchmark_filter=" + pattern,
                              "--benchmark_format=json"],
                             cwd=work, env=env, capture_output=True, text=True, check=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        n = int(b["name"].split("/")[1])
        results[n] = (b["real_time"], b["update_draw_ms"], b["live"], b["allocs_per_frame"])
    return results


def run_love(love, display, sizes):
    env = display_env(display)
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / "love.txt"
        subprocess.run([love, str(HERE / "love"), str(out), ",".join(map(str, sizes))],
                       env=env, capture_output=True, check=True, timeout=3600)
        results = {}
        for line in out.read_text().splitlines():
            n, ms, work_ms, live = line.split()
            results[int(n)] = (float(ms), float(work_ms), int(live), None)
        return results


def fastest(best, results):
    for n, r in results.items():
        if n not in best or r[0] < best[n][0]:
            best[n] = r


def fitting(results, sizes):
    return largest_fitting([(n, results[n][0]) for n in sizes if n in results], BUDGET_MS)


def main():
    parser = argparse.ArgumentParser()
    root = HERE.parent.parent
    parser.add_argument("--bench", default=str(root / "build" / "bench" / "bench_particlemark"))
    parser.add_argument("--love", default=shutil.which("love") or "love")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-love", action="store_true")
    opts = parser.parse_args()
    sizes = [int(s) for s in opts.sizes.split(",")]
    if not opts.no_love and not shutil.which(opts.love):
        print("LOVE not found (Debian package love): its columns stay empty")
        opts.no_love = True

    with private_display() as display:
        engine, love = {}, {}
        for _ in range(opts.repeat):
            fastest(engine, run_engine(opts.bench, display, sizes))
            if not opts.no_love:
                fastest(love, run_love(opts.love, display, sizes))

    print(f"{'N':>7} | {'engine ms':>9} {'upd+draw':>9} {'ns/part':>8} {'live':>7} {'allocs':>6} |"
          f" {'LOVE ms':>8} {'upd+draw':>9} {'ns/part':>8} {'live':>7} | {'LOVE/eng':>8}")
    for n in sizes:
        e, l = engine.get(n), love.get(n)
        e_ns = e[1] * 1e6 / e[2] if e and e[2] else None
        l_ns = l[1] * 1e6 / l[2] if l and l[2] else None
        ratio = l_ns / e_ns if e_ns and l_ns else None
        print(f"{n:>7} | {fmt(e and e[0]):>9} {fmt(e and e[1]):>9} {fmt(e_ns, '{:.1f}'):>8} "
              f"{fmt(e and e[2], '{:.0f}'):>7} {fmt(e and e[3], '{:.0f}'):>6} | "
              f"{fmt(l and l[0]):>8} {fmt(l and l[1]):>9} {fmt(l_ns, '{:.1f}'):>8} "
              f"{fmt(l and l[2], '{}'):>7} | {fmt(ratio, '{:.2f}'):>8}")
    e_fit, l_fit = fitting(engine, sizes), fitting(love, sizes)
    print(f"\nParticles per {BUDGET_MS} ms frame: engine {fmt(e_fit, '{}')}, LOVE {fmt(l_fit, '{}')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
