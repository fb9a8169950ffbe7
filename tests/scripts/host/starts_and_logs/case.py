import re


def check(r):
    assert r.log_lines[0] == "INFO: Log initialized", r.log_lines
    assert r.log_lines[-1] == "INFO: Log closed", r.log_lines
    assert r.stdout.splitlines() == ["main chunk", "game_init", "game_close"]
    # After the log is closed the memory statistics go to standard error, last.
    err = r.stderr.splitlines()
    assert "INFO: Memory usage stats:" in err, err
    stats = err[err.index("INFO: Memory usage stats:"):]
    assert re.fullmatch(r"INFO:  Total allocations: \d+", stats[1]), err
    assert re.fullmatch(r"INFO:  Peak dynamic memory usage: \d+B", stats[2]), err
    # Nothing the engine allocated outlives it.
    assert len(stats) == 3, err
    assert r.read("memory.txt") is None
