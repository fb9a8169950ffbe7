from values.results import run_table

EXPECTED = {
    "words_5489": "264763972 2546684795 2868152063",
    "words_1": "1646778877 2231028349 1340369288",
    "int_5489": "2",
    "float_range_5489": "10.616451660171",
    "float_reversed_range": "19.383548339829",
    "replay": "true",
    "int_0_1": "0..0 distinct 1",
    "int_5_10": "5..9 distinct 5",
    "int_negative": "-10..-8 distinct 3",
    "float_unit": "in [0, 1)",
    "int_empty_range": "5",
    "int_reversed_range": "7",
    "int_extreme_range": "2147483647..2147483647 distinct 1",
    "float_one_arg": "error: wrong number of arguments provided to rand.float",
    "float_three_args": "error: wrong number of arguments provided to rand.float",
    "int_one_arg": "error: bad argument #2 to 'int' (number expected, got no value)",
    "seed_string": "error: bad argument #1 to 'seed' (number expected, got string)",
}


def test(ctx):
    run_table(ctx, EXPECTED)
