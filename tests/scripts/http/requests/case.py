# The http script table against a local server: GET and the four POST forms,
# the four-argument forms by their argument types, zero bytes kept,
# statuses, a file URL refused, answers in a later frame, and argument errors.
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from local_server import LocalServer  # noqa: E402
from values.results import run_table  # noqa: E402

EXPECTED = {
    "get": "200 hello world no headers",
    "get_headers": "200 hello world headers true",
    "post": "200 method=POST ctype=- len=3|a=1 no headers",
    "post_type": "200 method=POST ctype=application/json len=2|{} no headers",
    "post_headers": "200 method=POST ctype=- len=1|x headers true",
    "post_type_headers": "200 method=POST ctype=text/plain len=1|y headers true",
    "post_number_type": "200 method=POST ctype=5 len=2|12 no headers",
    "post_zero_bytes": "200 method=POST ctype=- len=3|a<0>b no headers",
    "post_four_ignored_third": "200 method=POST ctype=- len=1|z no headers",
    "post_four_false_header": "200 method=POST ctype=- len=1|w no headers",
    "missing": "404 no such thing no headers",
    "file_url": "-1  no headers",
    "empty": "200  no headers",
    "get_no_args": "error: Bad args to http.get",
    "get_not_function": "error: Bad args to http.get",
    "get_too_many": "error: Bad args to http.get",
    "post_two_args": "error: Bad args to http.post",
    "post_not_function": "error: Bad args to http.post",
    "post_four_nil_last": "error: Bad args to http.post",
    "post_four_number_last": "error: Bad args to http.post",
    "post_four_no_callback_left": "error: Bad args to http.post",
    "post_six_args": "error: Bad args to http.post",
    "get_returns_nothing": "0",
    "configure_bad_key": "error: Bad args to http.configure",
    "configure_bad_value": "error: Bad args to http.configure",
    "configure_bad_transfer_timeout": "error: Bad args to http.configure",
    "configure_not_table": "error: Bad args to http.configure",
    "configure": "nil",
}


def test(ctx):
    with LocalServer() as server:
        r = run_table(ctx, EXPECTED, args=[server.base])
    assert "WARNING: http get request to file:///etc/hostname did not complete" in r.log_lines, r.describe()
    assert "INFO: http closed" in r.stderr, r.describe()
