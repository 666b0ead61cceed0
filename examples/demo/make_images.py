#!/usr/bin/env python3
"""Draws the demo's pictures and writes them as PNG files (run from this folder).

The pictures are simple shapes so that they can be made without an image editor.
"""
import struct
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def player(frame):
    # A green ball with an eye that moves between the frames.
    def pixel(x, y):
        dx, dy = x - 15.5, y - 15.5
        if dx * dx + dy * dy > 15 * 15:
            return (0, 0, 0, 0)
        ex = 20 + frame * 2
        if (x - ex) ** 2 + (y - 11) ** 2 <= 9:
            return (255, 255, 255, 255)
        return (40, 200, 70, 255)
    return pixel


def wall(x, y):
    # A brick: dark mortar lines on red.
    if y % 16 == 15 or (x % 32 == (0 if y < 16 else 16) % 32):
        return (90, 40, 30, 255)
    return (180, 70, 50, 255)


def coin(x, y):
    dx, dy = x - 7.5, y - 7.5
    if dx * dx + dy * dy > 7.5 * 7.5:
        return (0, 0, 0, 0)
    return (250, 210, 40, 255)


def sky(x, y):
    # A vertical blue gradient with a checker hint, tiled by the room.
    shade = 255 - y // 2
    tint = 8 if (x // 16 + y // 16) % 2 else 0
    return (120 + tint, 170 + tint, max(shade, 0), 255)


for f in range(2):
    write_png("sprites/player_%d.png" % f, 32, 32, player(f))
write_png("sprites/wall.png", 32, 32, wall)
write_png("sprites/coin.png", 16, 16, coin)
write_png("backgrounds/sky.png", 64, 128, sky)
