# A game that keeps saving (keyval with its journal, states.save, file.write,
# mml.write), killed with SIGKILL at random moments: after every kill each
# file is a whole save of some round (the store one of its saves, never a
# mix, and never older than before), at most one temporary per file is left
# (the next run removes those of killed runs), and a last normal run leaves
# plain files and no temporary or journal at all.
import os
import random
import re
import signal
import struct
import subprocess
import time

KILLS = 40
FILES = ["save.kvs", "save.kvs.journal", "s.msv", "notes.txt", "doc.mml"]


def _start(ctx, *args):
    env = dict(os.environ, ALSOFT_DRIVERS="null", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    return subprocess.Popen([ctx.trevan, *args], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def _store_line(game):
    line = game.stdout.readline().decode()
    m = re.fullmatch(r"keyval (\d+) (whole|mixed)\n", line)
    assert m, f"no store line: {line!r} {game.stderr.read().decode() if game.poll() is not None else ''}"
    assert m.group(2) == "whole", line
    return int(m.group(1))


def _check_msv(data):
    assert data[:4] == b"MSV0", data[:16]
    (count,) = struct.unpack_from("<I", data, 4)
    assert count == 1, count
    (name_len,) = struct.unpack_from("<I", data, 8)
    name = data[12:12 + name_len]
    (size,) = struct.unpack_from("<I", data, 12 + name_len)
    body = data[16 + name_len:]
    assert name == b"level" and len(body) == size, (name, size, len(body))
    m = re.fullmatch(rb"round (\d+)( pad){400}", body)
    assert m, body[:40]


def _check_notes(text):
    m = re.search(r"end (\d+)\n\Z", text)
    assert m, text[-40:]
    i = m.group(1)
    assert text == f"note {i}\n" * 300 + f"end {i}\n"


def _check_doc(text):
    m = re.match(r"\( save (\d+)\n", text)
    assert m, text[:40]
    i = m.group(1)
    assert text == f"( save {i}\n" + "".join(f"    ( item {i}.{j} )\n" for j in range(1, 51)) + ")\n", text[-40:]


def _check_files(ctx):
    for name, check in [("s.msv", _check_msv), ("notes.txt", lambda b: _check_notes(b.decode())),
                        ("doc.mml", lambda b: _check_doc(b.decode()))]:
        path = ctx.dir / name
        if path.exists():
            check(path.read_bytes())


def _temporaries(ctx):
    return sorted(p.name for p in ctx.dir.iterdir() if p.suffix == ".tmp")


def test(ctx):
    rng = random.Random(2417)
    previous = 0
    kills_with_temporaries = 0
    kills_with_journal = 0
    for kill in range(KILLS):
        game = _start(ctx)
        try:
            n = _store_line(game)
            assert n >= previous, f"kill {kill}: the store went back from {previous} to {n}"
            previous = n
            time.sleep(rng.uniform(0.0, 0.08))
            game.send_signal(signal.SIGKILL)
        finally:
            if game.poll() is None:
                game.kill()
            game.wait()
        assert game.returncode == -signal.SIGKILL, f"kill {kill}: ended by itself\n{game.stderr.read().decode()}"
        _check_files(ctx)
        kills_with_journal += (ctx.dir / "save.kvs.journal").exists()
        left = _temporaries(ctx)
        kills_with_temporaries += bool(left)
        for name in FILES:
            mine = [t for t in left if re.fullmatch(re.escape(name) + r"\.\d+\.\d+\.tmp", t)]
            assert len(mine) <= 1, f"kill {kill}: {left}"
        assert len(left) == sum(1 for t in left for name in FILES
                                if re.fullmatch(re.escape(name) + r"\.\d+\.\d+\.tmp", t)), left
    assert previous > 0
    # Some kills landed inside a save, and some left a journal for the next
    # run to replay (shape checks of the campaign itself).
    assert kills_with_temporaries > 0 and kills_with_journal > 0, (kills_with_temporaries, kills_with_journal)

    game = _start(ctx, "check")
    n = _store_line(game)
    out, err = game.communicate(timeout=60)
    assert game.returncode == 0, err.decode()
    assert n >= previous
    _check_files(ctx)
    assert _temporaries(ctx) == [], _temporaries(ctx)
    assert not (ctx.dir / "save.kvs.journal").exists()
    assert (ctx.dir / "save.kvs").read_bytes()[:4] == b"KVS0"
