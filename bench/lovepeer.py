"""Helpers shared by the run scripts that measure the engine and LOVE side by
side on one private Xvfb display."""
import contextlib
import os
import signal
import subprocess


@contextlib.contextmanager
def private_display():
    """Starts Xvfb on a free display number and yields ":<number>"."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    try:
        yield ":" + number
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait()


def display_env(display):
    """The environment for a program that opens its window on display."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("SDL_VIDEODRIVER", None)
    return env


def largest_fitting(points, budget_ms):
    """The largest N whose time fits budget_ms, interpolated linearly between
    the two measured sizes around it; points are (N, ms) in rising N."""
    if not points or points[0][1] > budget_ms:
        return None
    for (n0, t0), (n1, t1) in zip(points, points[1:]):
        if t1 > budget_ms:
            return int(n0 + (n1 - n0) * (budget_ms - t0) / (t1 - t0))
    return points[-1][0]


def fmt(v, pattern="{:.3f}"):
    return pattern.format(v) if v is not None else "-"
