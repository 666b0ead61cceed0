#!/usr/bin/env python3
"""Makes the demo's sounds (run from this folder): a coin chime as WAV and a short tune as
MIDI, both written from numbers so that no sound editor is needed."""
import math
import struct


def write_wav(path, samples, rate=22050):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def chime(rate=22050):
    """Two bell-like notes, the second a fifth above, each dying away."""
    out = []
    for freq, length in ((988.0, 0.08), (1480.0, 0.25)):
        n = int(length * rate)
        for i in range(n):
            t = i / rate
            env = math.exp(-t * 14)
            out.append(0.45 * env * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)))
    return out


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def tune():
    """A calm eight-bar loop: a melody on a flute over held chords."""
    melody = [72, 74, 76, 79, 76, 74, 72, 67, 69, 72, 74, 76, 74, 72, 69, 67]
    chords = [(48, 55, 64), (53, 57, 65), (43, 50, 59), (48, 55, 64)]
    events = []  # (tick, bytes)
    q = 480
    events.append((0, bytes([0xC0, 73])))  # flute
    events.append((0, bytes([0xC1, 89])))  # warm pad
    events.append((0, bytes([0xB0, 7, 90])))
    events.append((0, bytes([0xB1, 7, 70])))
    for i, note in enumerate(melody):
        events.append((i * q, bytes([0x90, note, 80])))
        events.append((i * q + q - 40, bytes([0x80, note, 0])))
    for i, chord in enumerate(chords):
        for note in chord:
            events.append((i * 4 * q, bytes([0x91, note, 60])))
            events.append(((i + 1) * 4 * q - 10, bytes([0x81, note, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))
    track = b"\x00\xff\x51\x03" + (600000).to_bytes(3, "big")
    last = 0
    for tick, data in events:
        track += varlen(tick - last) + data
        last = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, q) + b"MTrk" + struct.pack(">I", len(track)) + track


write_wav("sounds/coin.wav", chime())
with open("sounds/tune.mid", "wb") as f:
    f.write(tune())
