#!/usr/bin/env python3
"""Records the order in which kvrun's start-up code is laid out (runner/startup-order.txt).

Usage: record.py KVRUN GAME OUT

On a machine where every fresh page costs a fault, a short run pays for each page of
program code it touches, and the functions a run needs at start, at its first step and at
its end lie scattered over the whole program. The link puts the functions this file names
side by side, in its order, so that they share a few pages.

The script runs KVRUN under callgrind twice: on an empty code text (`--script`), then on
GAME for a few headless steps. It writes the functions of KVRUN that each run executed,
those of the empty code text first, each name once. Names that a later build no longer
has are skipped by the link; check_startup_order.py tells when too many have gone.
"""
import os
import re
import subprocess
import sys
import tempfile

FN_LINE = re.compile(r"^c?fn=(?:\(\d+\))?\s*(\S+)")


def defined_functions(binary):
    listing = subprocess.run(["nm", "--defined-only", binary], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    names = set()
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwWi":
            names.add(parts[2])
    return names


def executed_functions(kvrun, args, workdir):
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                    "--callgrind-out-file=" + out, kvrun] + args, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=workdir)
    seen = []
    with open(out, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = FN_LINE.match(line)
            if m:
                seen.append(m.group(1))
    return seen


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    kvrun, game, out = (os.path.abspath(a) for a in sys.argv[1:4])
    own = defined_functions(kvrun)
    order, listed = [], set()
    with tempfile.TemporaryDirectory() as workdir:
        empty = os.path.join(workdir, "empty.kvs")
        open(empty, "w").close()
        for args in (["--script", empty], ["--headless", "--steps", "5", game]):
            for name in executed_functions(kvrun, args, workdir):
                if name in own and name not in listed:
                    listed.add(name)
                    order.append(name)
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Written by tools/startup_order/record.py: the functions of kvrun that an empty\n"
                "# code text and the first steps of a game execute, laid out side by side.\n")
        for name in order:
            f.write(name + "\n")
    print("%d functions written to %s" % (len(order), out))


if __name__ == "__main__":
    main()
