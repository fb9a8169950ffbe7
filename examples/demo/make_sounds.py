#!/usr/bin/env python3
"""Synthesises the demo's sounds: effects as 16-bit mono WAV samples
(pickup, thrust loop, hit, explosion) and a short music loop as an Ogg
Vorbis stream, all under sounds/. They are committed; run this again after
changing one:

    python3 examples/demo/make_sounds.py

Needs oggenc (vorbis-tools) for the music. Every run writes the same bytes.
"""
import math
import struct
import subprocess
import wave
from pathlib import Path

OUT = Path(__file__).resolve().parent / "sounds"
RATE = 44100
# The engine decodes a stereo stream in blocks of 8192 frames and pads the
# block in which the file ends with silence before starting over, so a
# loop one frame short of whole blocks restarts with no audible gap.
STREAM_BLOCK_FRAMES = 8192
MUSIC_BLOCKS = 43


class Noise:
    """A small deterministic generator, so every run writes the same bytes."""

    def __init__(self, seed):
        self.state = seed

    def __call__(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def write_wav(path, channels, frames):
    """frames: a list of floats (mono) or of tuples (one value per channel)."""
    data = bytearray()
    for frame in frames:
        for v in (frame if channels > 1 else (frame,)):
            data += struct.pack("<h", int(round(max(-1.0, min(1.0, v)) * 32767)))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def envelope(t, attack, decay_rate):
    return min(1.0, t / attack) * math.exp(-t * decay_rate)


def pickup():
    """Two quick rising notes, bright and short."""
    out = []
    for i in range(int(0.18 * RATE)):
        t = i / RATE
        freq = 988 if t < 0.06 else 1319
        local = t if t < 0.06 else t - 0.06
        tone = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(2 * math.pi * 2 * freq * t)
        out.append(0.45 * tone * envelope(local, 0.003, 18))
    return out


def lowpass(samples, k):
    out, y = [], 0.0
    for x in samples:
        y += k * (x - y)
        out.append(y)
    return out


def thrust():
    """Rumbling filtered noise that loops without a seam: its end is
    cross-faded into its start."""
    noise = Noise(7)
    length, fade = int(0.6 * RATE), int(0.1 * RATE)
    raw = lowpass([noise() for _ in range(length + fade)], 0.06)
    body = raw[:length]
    for i in range(fade):
        w = i / fade
        body[i] = body[i] * w + raw[length + i] * (1 - w)
    peak = max(abs(v) for v in body)
    return [0.5 * v / peak for v in body]


def hit():
    """A dull thump: a falling tone over a burst of noise."""
    noise = Noise(11)
    out, phase = [], 0.0
    for i in range(int(0.25 * RATE)):
        t = i / RATE
        phase += 2 * math.pi * (180 - 500 * t) / RATE
        out.append((0.6 * math.sin(phase) + 0.3 * noise() * math.exp(-t * 40)) * envelope(t, 0.002, 14))
    return out


def explosion():
    """Noise through a closing low-pass filter, fading over a second."""
    noise = Noise(23)
    out, y = [], 0.0
    n = int(1.2 * RATE)
    for i in range(n):
        t = i / RATE
        y += (0.25 * math.exp(-t * 3) + 0.01) * (noise() - y)
        out.append(y)
    peak = max(abs(v) for v in out)
    return [0.8 * v / peak * envelope(i / RATE, 0.005, 3.2) for i, v in enumerate(out)]


def music():
    """Four bars of a calm loop: a bass line, a pad chord and an arpeggio."""
    frames = MUSIC_BLOCKS * STREAM_BLOCK_FRAMES - 1
    beat = frames / 16.0
    chords = [(220.0, 261.63, 329.63), (174.61, 220.0, 261.63), (196.0, 246.94, 293.66), (164.81, 207.65, 246.94)]
    out = []
    for i in range(frames):
        t = i / RATE
        b = i / beat
        chord = chords[int(b // 4) % 4]
        in_beat = (b % 1.0) * beat / RATE
        bass = 0.22 * math.sin(2 * math.pi * chord[0] / 2 * t) * envelope(in_beat, 0.01, 3)
        pad = 0.06 * sum(math.sin(2 * math.pi * f * t) for f in chord)
        step = int(b * 2) % 3
        in_step = ((b * 2) % 1.0) * beat / 2 / RATE
        arp = 0.12 * math.sin(2 * math.pi * chord[step] * 2 * t) * envelope(in_step, 0.005, 9)
        left, right = bass + pad + 0.7 * arp, bass + pad + 0.3 * arp
        out.append((left, right))
    return out


def main():
    OUT.mkdir(exist_ok=True)
    for name, make in (("pickup", pickup), ("thrust", thrust), ("hit", hit), ("explosion", explosion)):
        write_wav(OUT / f"{name}.wav", 1, make())
    source = OUT / "music.wav"
    write_wav(source, 2, music())
    # A fixed serial number keeps the output the same from run to run.
    subprocess.run(["oggenc", "-Q", "-q", "3", "-s", "1", "-o", str(OUT / "music.ogg"), str(source)], check=True)
    source.unlink()


if __name__ == "__main__":
    main()
