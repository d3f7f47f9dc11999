#!/usr/bin/env python3
"""Writes a tree of many small PHP-like files for the scale benchmark, the same for a given
count every time (fixed seed): TOP/mNNN/sNN/fNNNN.php, 40 files to a folder, sizes from 60
bytes to about 6 KB, a few empty files.

    bench/make_tree.py FOLDER COUNT [TOP]     (TOP defaults to "app")
"""
import os
import random
import sys

WORDS = [b"$value", b"return", b"function", b"array(", b"=>", b"if", b"else", b"foreach",
         b"$this->", b"null;", b"'key'", b"echo", b"isset(", b"$row", b"public", b"static",
         b"//", b"{", b"}", b"(", b")", b";\n", b"\n    ", b"\n"]


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    root, count = sys.argv[1], int(sys.argv[2])
    top = sys.argv[3] if len(sys.argv) == 4 else "app"
    rnd = random.Random(count)
    per_folder, per_middle = 40, 25
    for i in range(count):
        folder = i // per_folder
        rel = os.path.join(top, "m%03d" % (folder // per_middle), "s%02d" % (folder % per_middle))
        if i % per_folder == 0:
            os.makedirs(os.path.join(root, rel), exist_ok=True)
        size = 0 if i % 997 == 0 else int(rnd.expovariate(1 / 1500.0)) % 6000 + 60
        body = bytearray(b"<?php\n")
        while len(body) < size:
            body += rnd.choice(WORDS) + b" "
        with open(os.path.join(root, rel, "f%04d.php" % (i % 10000)), "wb") as out:
            out.write(bytes(body[:size]))


if __name__ == "__main__":
    main()
