# Transition frames: the leaving state renders with t rising from 0.00001
# towards 0.9999, the arriving one with t - 1, no update runs, and the frame
# at or past the end calls postleave and enter and draws nothing. A length
# that is 0, not a number, or more than a second ends on the next frame.
import struct

from states.trace import events


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def _split(r):
    ev = events(r.stdout)
    names = [e for _, e in ev]
    pushed = names.index("pushed")
    entered = names.index("enter B")
    return ev, pushed, entered


def check_blended(r, length):
    ev, pushed, entered = _split(r)
    t0 = ev[pushed][0]
    # The push frame still renders A alone, with 0.
    assert ev[pushed + 1][1] == "render A 0", ev
    between = ev[pushed + 2:entered - 1]
    assert ev[entered - 1][1] == "postleave A" and ev[entered - 1][0] == ev[entered][0], ev
    assert not any(e.startswith("update") for _, e in between), between
    assert len(between) % 2 == 0, between
    pairs = [(between[i], between[i + 1]) for i in range(0, len(between), 2)]
    # At 16 ms a frame at most about 31 frames fit in half a second; a loaded
    # machine runs slower frames, so fewer is fine.
    assert 2 <= len(pairs) <= 32, len(pairs)
    last = 0.0
    for (now, a), (now_b, b) in pairs:
        assert now == now_b and now > t0 and now < t0 + length * 1000, (now, t0)
        assert a.startswith("render A ") and b.startswith("render B "), (a, b)
        ta, tb = float(a.split()[2]), float(b.split()[2])
        now_s, t0_s = f32(f32(now) / 1000), f32(f32(t0) / 1000)
        expected = min(max(f32(f32(now_s - t0_s) / f32(length)), 0.00001), 0.9999)
        assert abs(ta - expected) < 1e-6, (now, ta, expected)
        assert abs(tb - f32(ta - 1)) < 1e-6, (ta, tb)
        assert ta > last
        last = ta
    # The frame that ends the transition is the first at or past its length.
    assert ev[entered][0] >= t0 + length * 1000
    assert pairs[-1][0][0] < t0 + length * 1000


def check_immediate(r):
    ev, pushed, entered = _split(r)
    # The push frame still renders A with 0; the next frame only switches.
    assert [e for _, e in ev[pushed + 1:entered + 1]] == ["render A 0", "postleave A", "enter B"], ev
    assert ev[pushed + 2][0] > ev[pushed][0]
    assert [e for _, e in ev[entered + 1:entered + 3]] == ["update B", "render B 0"]


def test(ctx):
    r = ctx.run(args=["half"])
    try:
        assert r.status == 0
        check_blended(r, 0.5)
        for mode in ("two", "text", "zero"):
            r = ctx.run(args=[mode])
            assert r.status == 0
            check_immediate(r)
    except AssertionError as failure:
        raise AssertionError(f"{failure}\n{r.describe()}") from None
