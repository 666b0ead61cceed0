#!/usr/bin/env python3
"""Times the script benchmarks with kvrun --script and the equivalent Lua 5.4 programs.

Usage: run.py [--kvrun PATH] [--lua PATH] [--repeat N] [case ...]

Each program runs N times (default 3); the best CPU time (user + system) of each side
counts, which keeps the figures steady on a busy machine. Prints one line per case with
both times and the ratio ours / Lua, then the geometric mean of the ratios (the
"startup" case, an empty file, is shown but left out of the mean). Also checks
that both sides print the same result.
"""
import argparse
import math
import os
import resource
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")

# name -> (kvrun files, lua file, description)
BENCHMARKS = {
    "fib": (["fib_main.kvs", "fib.kvs"], "fib.lua", "recursive fib(27) as a script"),
    "loops": (["loops.kvs"], "loops.lua", "nested loops, real arithmetic, 20M iterations"),
    "array": (["array.kvs"], "array.lua", "fill and sum a 1000x1000 array, 10 times"),
    "strings": (["strings.kvs"], "strings.lua", "200,000 appends of a short string"),
    "grid": (["grid.kvs"], "grid.lua", "500x500 grid, neighbour rule, 20 passes"),
    "startup": (["empty.kvs"], "empty.lua", "an empty file: starting and ending the program"),
}


def find_kvrun():
    root = os.path.dirname(os.path.dirname(HERE))
    for d in sorted(os.listdir(root)):
        p = os.path.join(root, d, "bin", "kvrun")
        if d.startswith("build") and os.access(p, os.X_OK):
            return p
    return shutil.which("kvrun")


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    p = subprocess.run(cmd, cwd=CASES, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), p.stderr.decode(errors="replace")))
    return cpu, p.stdout.decode(errors="replace")


def normalise(out):
    # Both sides print reals; compare them as numbers where they are numbers.
    lines = []
    for line in out.split():
        try:
            lines.append("%.2f" % float(line))
        except ValueError:
            lines.append(line)
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kvrun", default=find_kvrun())
    ap.add_argument("--lua", default=shutil.which("lua5.4") or "lua5.4")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("cases", nargs="*", default=list(BENCHMARKS))
    args = ap.parse_args()
    if not args.kvrun:
        sys.exit("kvrun not found: build it or pass --kvrun")
    ratios = []
    print("%-8s %10s %10s %7s  %s" % ("case", "kvrun s", "lua s", "ratio", "what"))
    for name in args.cases:
        files, lua, what = BENCHMARKS[name]
        ours = theirs = float("inf")
        out_ours = out_lua = ""
        for _ in range(args.repeat):
            t, out_ours = timed([args.kvrun, "--script"] + files)
            ours = min(ours, t)
            t, out_lua = timed([args.lua, lua])
            theirs = min(theirs, t)
        if normalise(out_ours) != normalise(out_lua):
            print("  warning: outputs differ for %s" % name)
        ratio = ours / theirs if theirs > 0 else float("inf")
        if name != "startup":  # start-up is its own figure, not part of the mean
            ratios.append(ratio)
        print("%-8s %10.4f %10.4f %7.2f  %s" % (name, ours, theirs, ratio, what))
    if ratios:
        geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("geometric mean of ratios (start-up left out): %.2f (max %.2f)" % (geo, max(ratios)))


if __name__ == "__main__":
    main()
