def check(r):
    assert r.log_lines[0] == "INFO: Log initialized", r.log_lines
    assert r.log_lines[-1] == "INFO: Log closed", r.log_lines
