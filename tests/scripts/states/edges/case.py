# Replacing the top by itself calls leave and preenter only; a state pushed
# onto an emptied stack gets preenter only and runs from the next frame; a
# push during a transition starts a new one from the top (the pending
# transition's postleave and enter never run); an update returning nothing
# ends the game.
EXPECTED = """\
preenter A
init A
init B
init C
init D
preenter A
enter A
update A
leave A
preenter A
render A 0
update A
render A 0
update A
leave A
preenter B
render A 0
update B
leave B
preenter C
render B 0
render B +
render C -
leave C
preenter D
render C +
render D -
postleave C
enter D
update D
leave D
postleave D
close A
close B
close C
close D
"""


def check(r):
    assert r.stdout == EXPECTED
    assert "WARNING: Stack was just emptied" in r.log_lines
