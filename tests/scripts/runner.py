#!/usr/bin/env python3
"""Runs one script-test case: build/trevan on a copy of a small game folder.

A case is a folder holding `case.py` and, usually, `game/` (the game folder:
quillon_scripts/main.lua and any assets). `case.py` may set:

    ARGS    = []      command-line arguments for trevan
    WINDOW  = False   True: run under a private Xvfb display
    STATUS  = 0       expected exit status (None: do not check)
    TIMEOUT = 60      seconds before the run counts as hung
    ENV     = {}      extra environment variables
    def check(r): ... assertions on the Result of the run
    def test(ctx): ... instead of the above: drive ctx.run(...) yourself,
                       for cases that run the game several times

`ctx.lua` names the script VM the engine was built with ("luajit" or
"lua51"), for cases that make bytecode or check the VM's own error texts.

Result fields: status, stdout, stderr, log (text of trevan.log or None),
log_lines, dir (the game folder copy, a Path), and read(name) / text(name)
for files the run left behind (None when missing).
"""
import argparse
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import traceback
from pathlib import Path


class Result:
    def __init__(self, folder, proc_status, stdout, stderr):
        self.dir = folder
        self.status = proc_status
        self.stdout = stdout
        self.stderr = stderr
        self.log = self.text("trevan.log")
        self.log_lines = self.log.splitlines() if self.log is not None else []

    def read(self, name):
        path = self.dir / name
        return path.read_bytes() if path.exists() else None

    def text(self, name):
        data = self.read(name)
        return data.decode("utf-8", "replace") if data is not None else None

    def describe(self):
        return (f"exit status: {self.status}\n"
                f"--- stdout ---\n{self.stdout}\n"
                f"--- stderr ---\n{self.stderr}\n"
                f"--- trevan.log ---\n{self.log}\n")


class PrivateDisplay:
    """A private Xvfb server for cases that open a window."""

    def __init__(self, size="1024x768x24"):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def xdotool(env, *args):
    """Runs xdotool with `env` (its DISPLAY) and returns what it printed;
    an assertion failure when it fails."""
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, f"xdotool {args}: {done.stderr}"
    return done.stdout.strip()


class Context:
    def __init__(self, trevan, lua, case_dir, case, work_dir):
        self.trevan = trevan
        self.lua = lua
        self.case_dir = case_dir
        self.case = case
        self.dir = work_dir / "game"
        game = case_dir / "game"
        if game.is_dir():
            shutil.copytree(game, self.dir)
        else:
            self.dir.mkdir()
        self.display = None

    def run(self, args=None, env=None, timeout=None):
        """Runs trevan in the game folder copy and returns its Result."""
        setting = lambda name, default: getattr(self.case, name, default)
        args = setting("ARGS", []) if args is None else args
        full_env = dict(os.environ)
        full_env.pop("DISPLAY", None)
        full_env["ALSOFT_DRIVERS"] = "null"
        full_env["SDL_AUDIODRIVER"] = "dummy"
        full_env.update(setting("ENV", {}))
        full_env.update(env or {})
        if setting("WINDOW", False):
            if self.display is None:
                self.display = PrivateDisplay()
            full_env["DISPLAY"] = self.display.name
        try:
            proc = subprocess.run([self.trevan, *args], cwd=self.dir, env=full_env,
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=timeout or setting("TIMEOUT", 60))
        except subprocess.TimeoutExpired as hung:
            out = (hung.stdout or b"").decode("utf-8", "replace")
            err = (hung.stderr or b"").decode("utf-8", "replace")
            raise AssertionError(f"trevan hung\n--- stdout ---\n{out}\n--- stderr ---\n{err}")
        return Result(self.dir, proc.returncode,
                      proc.stdout.decode("utf-8", "replace"),
                      proc.stderr.decode("utf-8", "replace"))

    def close(self):
        if self.display is not None:
            self.display.close()


def default_test(ctx):
    r = ctx.run()
    expected = getattr(ctx.case, "STATUS", 0)
    if expected is not None:
        assert r.status == expected, f"expected exit status {expected}\n" + r.describe()
    check = getattr(ctx.case, "check", None)
    if check is not None:
        try:
            check(r)
        except AssertionError as failure:
            raise AssertionError(f"{failure}\n{r.describe()}") from None


def load_case(case_dir):
    case_spec = importlib.util.spec_from_file_location("case", case_dir / "case.py")
    module = importlib.util.module_from_spec(case_spec)
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    case_spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trevan", required=True)
    parser.add_argument("--lua", choices=["luajit", "lua51"], default="luajit")
    parser.add_argument("case_dir")
    opts = parser.parse_args()
    case_dir = Path(opts.case_dir).resolve()
    case = load_case(case_dir)
    with tempfile.TemporaryDirectory(prefix="trevan-case-") as work:
        ctx = Context(str(Path(opts.trevan).resolve()), opts.lua, case_dir, case, Path(work))
        try:
            getattr(case, "test", default_test)(ctx)
        except AssertionError as failure:
            print(f"FAIL {case_dir.name}: {failure}")
            return 1
        except Exception:
            traceback.print_exc()
            return 1
        finally:
            ctx.close()
    print(f"ok {case_dir.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
