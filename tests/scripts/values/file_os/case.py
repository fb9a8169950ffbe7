from fatal_calls import check_fatal_calls
from values.results import run_table

EXPECTED = {
    "exists_missing": "false",
    "write_read": "true",
    "exists_written": "true",
    "read_own_script": "true",
    "write_empty": "[]",
    "write_zero_bytes": "a0b0",
    "read_zero_bytes": "7 abc0def",
    "read_only_zeros": "5",
    "write_number": "12.5",
    "write_no_text": "error: bad argument #2 to 'write' (string expected, got no value)",
    "read_no_path": "error: bad argument #1 to 'read' (string expected, got no value)",
    "move": "false true",
    "remove": "false",
    "remove_missing_is_silent": "0",
    "has_twitter": "false",
    "has_facebook": "false",
    "has_mail": "false",
    "open_returns_nothing": "0",
    "alert_returns_nothing": "0",
    "tweet": "0",
    "facebook_post": "0",
    "mail": "0",
    "standard_os_kept": "true",
    "gamecenter": "nil",
}

# Failing file access is fatal (status 1) with the file layer's message.
FATAL = [
    ('file.read("missing.txt")', "ERROR: Unable to open file missing.txt"),
    ('file.write("no_such_dir/out.txt", "x")',
     "ERROR: Unable to open file no_such_dir/out.txt for writing"),
]


def test(ctx):
    run_table(ctx, EXPECTED)
    check_fatal_calls(ctx, FATAL)
