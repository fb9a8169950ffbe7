import re


def check(r):
    assert r.log_lines[0] == "INFO: Log initialized", r.log_lines
    assert r.log_lines[-1] == "INFO: Log closed", r.log_lines
    assert r.stdout.splitlines() == ["main chunk", "game_init", "game_close"]
    # After the log is closed the memory statistics go to standard error.
    err = r.stderr.splitlines()
    assert err[0] == "INFO: Memory usage stats:", err
    assert re.fullmatch(r"INFO:  Total allocations: \d+", err[1]), err
    assert re.fullmatch(r"INFO:  Peak dynamic memory usage: \d+B", err[2]), err
    # Nothing the host allocated outlives it.
    assert len(err) == 3, err
    assert r.read("memory.txt") is None
