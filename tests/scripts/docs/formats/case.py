# The examples of docs/formats.md, each a fenced block whose first line
# names its file, written into the game folder and loaded by the engine:
# what it reads back is what the page says.
import re
from pathlib import Path

WINDOW = True
DOC = Path(__file__).resolve().parents[4] / "docs" / "formats.md"
BLOCK = re.compile(r"^```(mml|hex) (\S+)\n(.*?)^```$", re.M | re.S)

EXPECTED = {
    "msv_loaded": "true",
    "msv": "level=3",
    "dig": "4x4",
    "sheet": "2,2,4,4 2,2,4,4 4",
    "anims": "0 3",
    "particles": "spawned",
    "wav": "0.0010",
    "mfx": "triggered",
    "loc": "Spielen/Speichern und beenden",
    "font": "6x2",
    "btm": "7 2,0 true false true",
    "kvs": "42",
}
FILES = {"tiles.dig", "sheet.mml", "anims.mml", "particles.mml", "mfx.mml", "de.loc", "tiles.bft",
         "level.btm", "save.kvs", "game.msv", "blip.wav"}


def hex_bytes(text):
    """The notation of the page: hex bytes, 00*N, "ASCII", u16:/i16:/u32:."""
    out = bytearray()
    for line in text.splitlines():
        for token in line.split("#", 1)[0].split():
            kind, _, number = token.partition(":")
            if token.startswith('"'):
                out += token.strip('"').encode()
            elif kind in ("u16", "i16", "u32"):
                size = 4 if kind == "u32" else 2
                out += int(number).to_bytes(size, "little", signed=kind == "i16")
            elif "*" in token:
                byte, count = token.split("*")
                out += bytes.fromhex(byte) * int(count)
            else:
                out += bytes.fromhex(token)
    return bytes(out)


def test(ctx):
    blocks = BLOCK.findall(DOC.read_text())
    names = [name for _, name, _ in blocks]
    assert sorted(names) == sorted(FILES), f"examples in {DOC.name}: {names}"
    for kind, name, body in blocks:
        data = body.encode() if kind == "mml" else hex_bytes(body)
        (ctx.dir / name).write_bytes(data)
    r = ctx.run()
    assert r.status == 0, r.describe()
    printed = dict(line.split("\t", 1) for line in r.stdout.splitlines() if "\t" in line)
    wrong = {k: (printed.get(k), v) for k, v in EXPECTED.items() if printed.get(k) != v}
    assert not wrong, f"(got, expected): {wrong}\n" + r.describe()
