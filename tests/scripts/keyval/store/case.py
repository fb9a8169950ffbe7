# The keyval script table: values typed by the script value given, its
# argument errors, a store carried from one run to the next, and the errors
# that end the game.
import struct

from fatal_calls import check_fatal_calls
from values.results import run_table

FIRST = {
    "absent_string": "nobody",
    "absent_string_zero_byte": "7 no0body",
    "absent_number": "5",
    "absent_bool": "true",
    "number": "3",
    "number_as_text": "3.000000",
    "numeric_string_as_number": "3.000000",
    "numeric_string_default": "number",
    "false_reads_false": "false",
    "false_as_text": "[]",
    "zero_text_is_true": "true",
    "text_as_number": "9",
    "big": "123456789",
    "third": "true",
    "get_no_default": "error: bad keyval.get default value type",
    "get_table_default": "error: bad keyval.get default value type",
    "set_nil": "error: bad keyval.set value type",
    "set_table": "error: bad keyval.set value type",
    "key_not_text": "error: bad argument #1 to 'set' (string expected, got table)",
    "zero_byte_key": "error: keyval texts cannot hold zero bytes",
    "zero_byte_value": "error: keyval texts cannot hold zero bytes",
}

SECOND = {
    "name": "Ada",
    "score": "3",
    "wiped": "gone",
}


def test(ctx):
    r = run_table(ctx, FIRST, args=["first"])
    data = r.read("save.kvs")
    assert data is not None and data[:4] == b"KVS0", r.describe()
    assert struct.unpack_from("<3I", data, 4) == (12, 16, 16)
    assert b"Ada\0" in data

    r = run_table(ctx, SECOND, args=["second"])
    assert any(line.startswith("INFO: keyval db flushed in ") for line in r.log_lines), r.describe()

    (ctx.dir / "bad.kvs").write_bytes(b"KVS1" + data[4:])
    (ctx.dir / "cut.kvs").write_bytes(data[:60])
    check_fatal_calls(ctx, [
        ('keyval.set("a", "b")', "ERROR: keyval_set called before keyval_init"),
        ('keyval.init("bad.kvs")', "ERROR: Unable to load keyval file"),
        ('keyval.init("cut.kvs")',
         "ERROR: Damaged keyval file cut.kvs: the slots and texts pass the end of the file"),
    ])
