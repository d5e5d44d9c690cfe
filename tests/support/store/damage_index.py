#!/usr/bin/env python3
"""Damages an SQLite file the way a failing disk or a bad copy does.

    damage_index.py FILE truncated|header|middle|cells

truncated: cut to the first half of its pages; header: its first 100 bytes
(the database header) overwritten; middle: the page in the middle of the
file overwritten; cells: the last 1000 bytes of its last page overwritten,
where that page keeps its first rows (the tables still count their rows, but
reading them fails). Bytes come from a seeded generator, so every run damages
the same way. Prints the size and page count the file had.
"""
import os
import random
import sys


def main():
    path, kind = sys.argv[1], sys.argv[2]
    size = os.path.getsize(path)
    with open(path, 'r+b') as f:
        header = f.read(100)
        if header[:16] != b'SQLite format 3\x00':
            sys.exit('not an SQLite file: %s' % path)
        page_size = int.from_bytes(header[16:18], 'big')
        page_size = 65536 if page_size == 1 else page_size
        pages = size // page_size
        if kind == 'middle' and pages < 4:
            sys.exit('too few pages to damage in the middle: %d' % pages)
        rng = random.Random(kind)
        if kind == 'truncated':
            f.truncate((pages // 2) * page_size)
        elif kind == 'header':
            f.seek(0)
            f.write(rng.randbytes(100))
        elif kind == 'middle':
            f.seek((pages // 2) * page_size)
            f.write(rng.randbytes(page_size))
        elif kind == 'cells':
            f.seek(pages * page_size - 1000)
            f.write(rng.randbytes(1000))
        else:
            sys.exit('unknown damage: %s' % kind)
    print(size, pages)


if __name__ == '__main__':
    main()
