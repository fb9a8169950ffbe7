# The order of the state hooks at start, push, replace, pop and end, frame by
# frame, with transition_len 0: every change costs one frame without drawing.
from states.trace import frames

EXPECTED = [
    (0, "preenter A"),  # pushed by the main script
    (0, "game_init"),
    (0, "init A"), (0, "init B"), (0, "init C"),
    (0, "preenter A"), (0, "enter A"),
    (0, "update A"), (0, "leave A"), (0, "preenter B"), (0, "render A 0"), (0, "prerender B"),
    (1, "postleave A"), (1, "enter B"),
    (2, "update B"), (2, "leave B"), (2, "preenter C"), (2, "render B 0"), (2, "prerender C"),
    (3, "postleave B"), (3, "enter C"),
    (4, "update C"), (4, "leave C"), (4, "preenter A"), (4, "render C 0"), (4, "prerender A"),
    (5, "postleave C"), (5, "enter A"),
    (6, "update A"),  # returns false: nothing drawn, the loop ends
    (7, "leave A"), (7, "postleave A"),
    (7, "close A"), (7, "close B"), (7, "close C"),
    (7, "game_close 1"),
]


def check(r):
    assert frames(r.stdout) == EXPECTED
    assert "WARNING: Closing states subsystem with non-empty stack." in r.log_lines
