#!/usr/bin/env python3
"""Sprites at 60 fps: our device beside SDL2's own batched renderer, alternated run by run.

Usage: compare_sdl.py [--bin DIR] [--repeat N]

Runs build/bin/kv_sprite_bench and build/bin/sdl_sprite_bench in turn N times (default 3),
keeps each side's best count for one image and for eight images mixed, and prints them
with the ratio ours / SDL2. kv_sprite_bench also prints its own ratio to a plain OpenGL
batch drawn in the same run.
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def counts(exe):
    out = subprocess.run([exe], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True).stdout
    found = re.findall(r"(\d) sprites?\s*:\s+(\d+) sprites at 60 fps", out)
    # The first two lines are the renderer's own (kv_sprite_bench then prints the plain batch).
    return {int(k): int(n) for k, n in found[:2]}, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "bin"))
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    ours = {1: 0, 8: 0}
    sdl = {1: 0, 8: 0}
    for _ in range(args.repeat):
        c, out = counts(os.path.join(args.bin, "kv_sprite_bench"))
        for k in ours:
            ours[k] = max(ours[k], c.get(k, 0))
        c, _ = counts(os.path.join(args.bin, "sdl_sprite_bench"))
        for k in sdl:
            sdl[k] = max(sdl[k], c.get(k, 0))
    print(out.rstrip())
    for k in (1, 8):
        ratio = ours[k] / sdl[k] if sdl[k] else float("inf")
        print("%d image%s: ours %d, SDL2 %d sprites at 60 fps: %.2fx" % (k, "" if k == 1 else "s", ours[k], sdl[k], ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
