#!/usr/bin/env python3
"""Script VM benchmark: the same Lua workloads (workloads.lua: 20,000
entities updated with small vector tables and closures, an n-body step, A*
on a grid) run by the engine built with LuaJIT, by the engine built with PUC
Lua 5.1 and by LOVE 11.4 (its LuaJIT) in the same run; a fourth workload of
calls into the engine's C functions (vec2 and rect helpers, queued draw
calls) runs in both engine builds. Every program runs --runs times in turn,
each run keeping the fastest of --repeat passes per workload. Prints the
median and range over the runs of LOVE's time over the engine's (above 1:
the engine is faster) and, for calls into C, of the PUC build's time over
the LuaJIT build's. Checksums must agree between the programs.

The PUC build is configured into build-lua51/ when it is missing.

    python3 bench/script_vm/run.py [--trevan build/trevan]
        [--trevan-lua51 build-lua51/trevan] [--runs 5] [--repeat 5] [--no-love]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
from lovepeer import fmt, private_display  # noqa: E402

PURE_LUA = ["entities", "nbody", "astar"]


def parse(stdout):
    results = {}
    for line in stdout.splitlines():
        if line.startswith("RESULT "):
            _, name, ms, checksum = line.split()
            results[name] = (float(ms), checksum)
    return results


def run_engine(trevan, display, repeat):
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(HERE / "game", work, dirs_exist_ok=True)
        shutil.copy(HERE / "workloads.lua", Path(work) / "quillon_scripts")
        env = dict(os.environ, DISPLAY=display)
        out = subprocess.run([str(trevan), "trevan", str(repeat)], cwd=work, env=env,
                             capture_output=True, text=True, check=True, timeout=1800).stdout
    return parse(out)


def run_love(love, repeat):
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(HERE / "love", work, dirs_exist_ok=True)
        shutil.copy(HERE / "workloads.lua", work)
        out = subprocess.run([love, work, str(repeat)], capture_output=True, text=True,
                             check=True, timeout=1800).stdout
    return parse(out)


def ensure_lua51_build(path):
    if path.exists():
        return
    build = ROOT / "build-lua51"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DTREVAN_LUA=lua51", "-DTREVAN_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j6", "--target", "trevan"], check=True)


def summary(values):
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trevan", default=str(ROOT / "build" / "trevan"))
    parser.add_argument("--trevan-lua51", default=str(ROOT / "build-lua51" / "trevan"))
    parser.add_argument("--love", default=shutil.which("love") or "love")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-love", action="store_true")
    opts = parser.parse_args()
    if not opts.no_love and not shutil.which(opts.love):
        print("LOVE not found (Debian package love): its columns stay empty")
        opts.no_love = True
    lua51 = Path(opts.trevan_lua51)
    ensure_lua51_build(lua51)

    runs = {"luajit": [], "lua51": [], "love": []}
    with private_display() as display:
        for _ in range(opts.runs):
            runs["luajit"].append(run_engine(opts.trevan, display, opts.repeat))
            runs["lua51"].append(run_engine(lua51, display, opts.repeat))
            if not opts.no_love:
                runs["love"].append(run_love(opts.love, opts.repeat))

    for name in PURE_LUA + ["c_calls"]:
        sums = {r[name][1] for program in runs.values() for r in program if name in r}
        if len(sums) > 1:
            raise SystemExit(f"{name}: the programs disagree on the checksum: {sorted(sums)}")

    def best(program, name):
        times = [r[name][0] for r in runs[program] if name in r]
        return min(times) if times else None

    def ratios(num, den, name):
        return [a[name][0] / b[name][0] for a, b in zip(runs[num], runs[den]) if name in a and name in b]

    print(f"{opts.runs} runs, fastest of {opts.repeat} passes each; ms are the fastest run's")
    print(f"{'workload':>9} | {'LuaJIT ms':>9} {'PUC ms':>9} {'LOVE ms':>9} | "
          f"{'LOVE / engine (LuaJIT)':>24} | {'PUC / LuaJIT':>18}")
    for name in PURE_LUA + ["c_calls"]:
        print(f"{name:>9} | {fmt(best('luajit', name), '{:.1f}'):>9} {fmt(best('lua51', name), '{:.1f}'):>9} "
              f"{fmt(best('love', name), '{:.1f}'):>9} | {summary(ratios('love', 'luajit', name)):>24} | "
              f"{summary(ratios('lua51', 'luajit', name)):>18}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
