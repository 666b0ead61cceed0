#!/usr/bin/env python3
"""Makes the maze example (run from this folder): its pictures, its sounds and game.json.

The maze is a game a beginner would build from actions alone, without a line of code:
walk with the arrow keys, take every gem, keep away from the ghosts.
"""
import json
import math
import os
import struct
import zlib

MAZE = [
    "####################",
    "#P.......#.........#",
    "#.####.#.#.#####.#.#",
    "#.#....#...#.....#.#",
    "#.#.####.###.#####.#",
    "#...#G.......#.....#",
    "###.#.######.#.###.#",
    "#.....#....#...#...#",
    "#.###.#.##.###.#.#.#",
    "#...#...#........#.#",
    "#.#.#####.####.###.#",
    "#.#......G.....#...#",
    "#.####.#######.#.#.#",
    "#......#.........#.#",
    "####################",
]


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_wav(path, samples, rate=22050):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def wall(x, y):
    edge = x in (0, 31) or y in (0, 31)
    return (40, 60, 150, 255) if edge else (70, 100, 210, 255)


def player(x, y):
    dx, dy = x - 13.5, y - 13.5
    if dx * dx + dy * dy > 12.5 * 12.5:
        return (0, 0, 0, 0)
    if (x - 17) ** 2 + (y - 9) ** 2 <= 4:
        return (30, 30, 30, 255)
    return (250, 220, 40, 255)


def gem(x, y):
    d = abs(x - 7.5) + abs(y - 7.5)
    if d > 7:
        return (0, 0, 0, 0)
    return (120, 255, 200, 255) if d < 3 else (20, 200, 130, 255)


def ghost(x, y):
    dx, dy = x - 13.5, y - 11.5
    body = (dy < 0 and dx * dx + dy * dy <= 12 * 12) or (0 <= dy <= 12 and abs(dx) <= 12 and not (dy > 9 and x % 8 < 4))
    if not body:
        return (0, 0, 0, 0)
    for ex in (9, 18):
        if (x - ex) ** 2 + (y - 10) ** 2 <= 6:
            return (255, 255, 255, 255)
    return (230, 50, 60, 255)


def life(x, y):
    dx, dy = x - 7.5, y - 7.5
    return (250, 220, 40, 255) if dx * dx + dy * dy <= 49 else (0, 0, 0, 0)


def tone(freqs, length, rate=22050, decay=10.0, level=0.45):
    out = []
    n = int(length * rate)
    for i in range(n):
        t = i / rate
        f = freqs[min(len(freqs) - 1, int(t / length * len(freqs)))]
        out.append(level * math.exp(-t * decay) * math.sin(2 * math.pi * f * t))
    return out


def A(function, *args, **extra):
    a = {"function": function, "arguments": [str(x) for x in args]}
    a.update(extra)
    return a


def Q(function, *args, **extra):
    return A(function, *args, question=True, **extra)


def S(text):
    return '"' + text + '"'


BLOCK, END = {"kind": "begin_block"}, {"kind": "end_block"}


def walk(key, dx, dy):
    # Held arrow key: when the place one step further is free, go there.
    return {"kind": "keyboard", "number": key, "actions": [
        Q("action_if_empty", dx, dy, 0, relative=True),
        A("action_move_to", dx, dy, relative=True),
    ]}


def main():
    for d in ("sprites", "sounds"):
        os.makedirs(d, exist_ok=True)
    write_png("sprites/wall.png", 32, 32, wall)
    write_png("sprites/player.png", 28, 28, player)
    write_png("sprites/gem.png", 16, 16, gem)
    write_png("sprites/ghost.png", 28, 28, ghost)
    write_png("sprites/life.png", 16, 16, life)
    write_wav("sounds/gem.wav", tone([1320.0, 1760.0], 0.2, decay=12))
    write_wav("sounds/hurt.wav", tone([330.0, 220.0, 150.0], 0.45, decay=4, level=0.5))

    instances = [{"object": "obj_controller", "x": 0, "y": 0}]
    for row, line in enumerate(MAZE):
        for col, c in enumerate(line):
            x, y = col * 32, row * 32 + 32
            if c == "#":
                instances.append({"object": "obj_wall", "x": x, "y": y})
            elif c == ".":
                instances.append({"object": "obj_gem", "x": x + 8, "y": y + 8})
            elif c == "P":
                instances.append({"object": "obj_player", "x": x + 2, "y": y + 2})
            elif c == "G":
                instances.append({"object": "obj_ghost", "x": x + 2, "y": y + 2})

    game = {
        "game_id": 4343,
        "settings": {"window_colour": "#000000"},
        "sounds": [
            {"name": "snd_gem", "file": "sounds/gem.wav", "kind": "normal"},
            {"name": "snd_hurt", "file": "sounds/hurt.wav", "kind": "normal"},
        ],
        "sprites": [
            {"name": "spr_wall", "images": ["sprites/wall.png"], "mask": {"shape": "rectangle", "bbox": "full"}},
            {"name": "spr_player", "images": ["sprites/player.png"], "mask": {"shape": "rectangle", "bbox": "full"}},
            {"name": "spr_gem", "images": ["sprites/gem.png"]},
            {"name": "spr_ghost", "images": ["sprites/ghost.png"], "mask": {"shape": "rectangle", "bbox": "full"}},
            {"name": "spr_life", "images": ["sprites/life.png"]},
        ],
        "objects": [
            {"name": "obj_wall", "sprite": "spr_wall", "solid": True},
            {"name": "obj_gem", "sprite": "spr_gem"},
            {"name": "obj_controller", "depth": -100, "events": [
                {"kind": "create", "actions": [
                    A("action_set_score", 0),
                    A("action_set_life", 3),
                    A("action_set_caption", 1, S("Gems: "), 1, S("Lives: "), 0, S("")),
                ]},
                {"kind": "step", "actions": [
                    # every gem taken: a cheer, and the game ends
                    Q("action_if_number", "obj_gem", 0, 0),
                    BLOCK,
                    A("action_effect", 8, 320, 240, 2, "c_yellow", 1),
                    A("action_message", S("You took every gem!")),
                    A("action_end_game"),
                    END,
                ]},
                {"kind": "draw", "actions": [
                    A("action_color", "c_white"),
                    A("action_draw_score", 8, 8, S("Gems: ")),
                    A("action_draw_life_images", 560, 8, "spr_life"),
                ]},
                {"kind": "other", "number": "no_more_lives", "actions": [
                    A("action_message", S("No lives left. Game over.")),
                    A("action_end_game"),
                ]},
            ]},
            {"name": "obj_player", "sprite": "spr_player", "depth": -10, "events": [
                walk("vk_left", -4, 0), walk("vk_right", 4, 0), walk("vk_up", 0, -4), walk("vk_down", 0, 4),
                {"kind": "collision", "number": "obj_gem", "actions": [
                    A("action_sound", "snd_gem", 0),
                    A("action_set_score", 10, relative=True),
                    A("action_kill_object", applies_to="other"),
                ]},
                {"kind": "collision", "number": "obj_ghost", "actions": [
                    A("action_sound", "snd_hurt", 0),
                    A("action_effect", 0, 14, 14, 1, "c_red", 1, relative=True),
                    A("action_set_life", -1, relative=True),
                    A("action_move_start"),
                ]},
            ]},
            {"name": "obj_ghost", "sprite": "spr_ghost", "events": [
                {"kind": "create", "actions": [A("action_set_hspeed", 2)]},
                {"kind": "collision", "number": "obj_wall", "actions": [
                    A("action_reverse_xdir"),
                    A("action_move_to", "-hspeed", 0, relative=True),
                ]},
            ]},
        ],
        "rooms": [{"name": "rm_maze", "caption": "Gem maze", "width": 640, "height": 512, "speed": 30,
                   "background_colour": "#101018", "instances": instances}],
        "game_info": {"caption": "About the maze",
                      "text": "Walk with the arrow keys and take every gem. The ghosts cost a life each."},
    }
    with open("game.json", "w") as f:
        f.write("// Gem maze: a game made from actions only (written by make_maze.py).\n")
        json.dump(game, f, indent=1)
        f.write("\n")


main()
