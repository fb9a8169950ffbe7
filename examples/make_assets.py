#!/usr/bin/env python3
"""Draws the images and makes the sounds of the small examples (examples/*/)
and of the guide's steps (examples/guide/*/), so every one of them is made
by a script anyone can read and change. The demo game (examples/demo/) has
its own: make_sprites.py, make_sounds.py and levels/make_level.py beside it.
The files are committed; run this again after changing it:

    python3 examples/make_assets.py

Sounds need oggenc (Debian package vorbis-tools) for the music.
"""
import math
import shutil
import struct
import subprocess
import tempfile
import wave
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ASSETS = HERE.parent / "assets"
FONT = HERE / "template" / "fonts"


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), 0..255."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)


def write_wav(path, seconds, sample):
    """sample(t) -> -1..1, 22050 Hz mono 16-bit."""
    rate = 22050
    frames = b"".join(struct.pack("<h", int(max(-1, min(1, sample(i / rate))) * 30000))
                      for i in range(int(seconds * rate)))
    path.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def write_ogg(path, seconds, sample):
    with tempfile.TemporaryDirectory() as tmp:
        wav = Path(tmp) / "music.wav"
        write_wav(wav, seconds, sample)
        subprocess.run(["oggenc", "-Q", "-q", "2", "--serial", "1", "-o", str(path), str(wav)], check=True)


def hero_sheet(x, y):
    """128x64: four walking frames of a round green creature in row 0
    (32x32 each), a standing one at (0, 32), a gold coin at (32, 32, 48, 48)."""
    if y < 32:
        frame, fx, fy = x // 32, x % 32, y
        bob = (0, 1, 0, -1)[frame]
        cx, cy = 16, 17 + bob
        leg = (-3, 0, 3, 0)[frame]
        if 24 + bob <= fy <= 30 and (abs(fx - (11 + leg)) <= 1 or abs(fx - (21 - leg)) <= 1):
            return (30, 90, 40, 255)
    elif x < 32:
        fx, fy, cx, cy = x, y - 32, 16, 17
    else:
        dx, dy = x - 40 + 0.5, y - 40 + 0.5
        if x < 48 and y < 48 and dx * dx + dy * dy <= 49:
            return (255, 200, 40, 255) if dx * dx + dy * dy > 9 else (255, 240, 150, 255)
        return (0, 0, 0, 0)
    d = math.hypot(fx + 0.5 - cx, fy + 0.5 - cy)
    if d > 11:
        return (0, 0, 0, 0)
    if math.hypot(fx + 0.5 - (cx + 4), fy + 0.5 - (cy - 3)) < 2.5:  # the eye looks right
        return (20, 20, 30, 255)
    shade = int(60 * (fy - cy + 11) / 22)
    return (90 - shade // 2, 210 - shade, 90 - shade // 2, 255)


def tiles(x, y):
    """64x16: grass-topped ground, earth, brick, and a crate."""
    t, fx, fy = x // 16, x % 16, y
    if t == 0:
        return (70, 170, 60, 255) if fy < 4 else (120, 80, 50, 255)
    if t == 1:
        return (120, 80, 50, 255) if (fx * 7 + fy * 3) % 11 else (100, 65, 40, 255)
    if t == 2:
        mortar = fy % 8 == 7 or (fx + (4 if fy // 8 else 0)) % 16 == 15
        return (150, 150, 160, 255) if mortar else (170, 70, 60, 255)
    edge = fx in (0, 15) or fy in (0, 15) or fx == fy or fx == 15 - fy
    return (110, 70, 30, 255) if edge else (190, 140, 70, 255)


def spark(x, y):
    d = math.hypot(x - 7.5, y - 7.5) / 7.5
    return (255, 255, 255, int(255 * max(0.0, 1 - d) ** 1.5))


def main():
    write_png(HERE / "sprites" / "hero.png", 128, 64, hero_sheet)
    write_png(HERE / "tilemap" / "tiles.png", 64, 16, tiles)
    write_png(HERE / "tilemap" / "hero.png", 128, 64, hero_sheet)
    write_png(HERE / "particles" / "spark.png", 16, 16, spark)
    write_wav(HERE / "sound" / "jump.wav", 0.25,
              lambda t: math.sin(2 * math.pi * (300 + 900 * t) * t) * (1 - t / 0.25))
    notes = [262, 330, 392, 523, 392, 330]
    write_ogg(HERE / "sound" / "music.ogg", 3.0,
              lambda t: 0.4 * math.sin(2 * math.pi * notes[int(t * 2) % len(notes)] * t))
    write_wav(HERE / "particles" / "pop.wav", 0.12,
              lambda t: math.sin(2 * math.pi * 700 * t) * math.exp(-t * 30))
    for name in ("input", "translations", "http"):
        for f in ("dejavu_sans_16.bft", "dejavu_sans_16.png"):
            (HERE / name / "fonts").mkdir(parents=True, exist_ok=True)
            shutil.copy(FONT / f, HERE / name / "fonts" / f)
    (HERE / "menu").mkdir(exist_ok=True)
    for f in ("gui.png", "nova.bft", "nova.png"):
        shutil.copy(ASSETS / f, HERE / "menu" / f)
    # The guide's steps hold copies of the same files, each the ones it uses.
    copies = {"hero.png": HERE / "sprites", "tiles.png": HERE / "tilemap", "jump.wav": HERE / "sound",
              "music.ogg": HERE / "sound", "pop.wav": HERE / "particles", "spark.png": HERE / "particles",
              "gui.png": ASSETS, "nova.bft": ASSETS, "nova.png": ASSETS}
    for step in sorted((HERE / "guide").iterdir()):
        for name, folder in copies.items():
            if (step / name).exists():
                shutil.copy(folder / name, step / name)


if __name__ == "__main__":
    main()
