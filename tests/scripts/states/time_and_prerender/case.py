# states.time: the top's time runs from its last entry plus what it had
# before; a state below the top keeps what it had. The prerender callback runs
# once per drawn frame, after the states render. An update that returns
# nothing ends the game without drawing.
from states.trace import events


def check(r):
    ev = events(r.stdout)
    names = [e for _, e in ev]
    # Every render (one state, or two in a transition) is followed by exactly
    # one prerender in the same frame, and prerender never comes alone.
    for i, (now, e) in enumerate(ev):
        if e == "prerender":
            assert ev[i - 1][1].startswith("render") and ev[i - 1][0] == now, ev[i - 1:i + 1]
        if e.startswith("render") and (i + 1 == len(ev) or not ev[i + 1][1].startswith("render")):
            assert ev[i + 1][1] == "prerender" and ev[i + 1][0] == now, ev[i:i + 2]

    start = next(now for now, e in ev if e == "enter A")
    a_time_at_push = None
    b_on_top = False
    checked = 0
    for now, e in ev:
        if e == "enter B":
            b_on_top = True
        if e == "enter A" and b_on_top:
            break
        if not e.startswith("time"):
            continue
        words = e.split()
        a, b, top = float(words[2]), float(words[4]), float(words[6])
        if not b_on_top:
            # A alone on top since the start.
            assert abs(a - (now - start) / 1000) < 1e-4 and b == 0 and a == top, (now, e)
            a_time_at_push = a
        else:
            # B on top: A keeps what it had when B was pushed over it, in
            # the frame of the last line A printed.
            assert abs(a - a_time_at_push) < 1e-4 and top == b and b > 0, (now, e)
        checked += 1
    assert checked == 15, checked

    # Back on A: its enter replaces it by C, whose update ends the game.
    assert names[-1] == "update C", names[-3:]
    assert "render C" not in names
    assert names.count("enter A") == 2
