"""Test audio for the sound cases: sine tones as WAV (Python's wave module)
and as Ogg Vorbis (encoded by oggenc), and raw WAV headers."""
import math
import struct
import subprocess
import wave


def sine_frames(freq, seconds, amplitude=0.5, channels=1, rate=44100):
    out = bytearray()
    for i in range(int(round(seconds * rate))):
        v = int(round(amplitude * 32767 * math.sin(2 * math.pi * freq * i / rate)))
        out += struct.pack("<h", v) * channels
    return bytes(out)


def write_sine_wav(path, freq, seconds, amplitude=0.5, channels=1, rate=44100):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(sine_frames(freq, seconds, amplitude, channels, rate))


def write_sine_ogg(path, freq, seconds, amplitude=0.5, channels=1):
    source = path.with_suffix(".src.wav")
    write_sine_wav(source, freq, seconds, amplitude, channels)
    subprocess.run(["oggenc", "-Q", "-o", str(path), str(source)], check=True)
    source.unlink()


def wav_bytes(channels, bits, rate, data, data_length=None):
    """A RIFF WAVE file with a 16-byte format chunk; data_length overrides
    the length written for the data chunk."""
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    length = len(data) if data_length is None else data_length
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", length) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def read_mono16(path):
    """The samples of a 16-bit mono recording (OpenAL Soft writes the
    extensible format, which the wave module does not read)."""
    data = path.read_bytes()
    at = data.find(b"data")
    length = struct.unpack("<I", data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + length]
    return struct.unpack(f"<{len(body) // 2}h", body)
