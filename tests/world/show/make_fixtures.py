#!/usr/bin/env python3
"""Writes the area files that Quarnworld show is tested on, and the text it
must print for each, from the file layouts:

- a Q16 file is 256 records of four big-endian tile numbers; the tile of
  row r, column c has its high byte at 8 * (16 * (r // 2) + c // 2) +
  4 * (r % 2) + 2 * (c % 2);
- a Q32 file is 256 little-endian block indices, value k at offset 2k,
  shown 16 to a line;
- every number is right-aligned in five columns, one space between them.

Run it in this folder; it rewrites OW042.q16, OW042.q16.txt, OW042.q32 and
OW042.q32.txt.
"""


def tile(r, c):
    # Every cell its own number: row r, column c shows as r * 100 + c, with
    # the largest values in the corners.
    if (r, c) == (0, 31):
        return 65535
    if (r, c) == (31, 0):
        return 4095
    return r * 100 + c


def line(numbers):
    return " ".join("%5d" % n for n in numbers) + "\n"


q16 = bytearray(2048)
for r in range(32):
    for c in range(32):
        at = 8 * (16 * (r // 2) + c // 2) + 4 * (r % 2) + 2 * (c % 2)
        q16[at] = tile(r, c) >> 8
        q16[at + 1] = tile(r, c) & 0xFF
with open("OW042.q16", "wb") as f:
    f.write(q16)
with open("OW042.q16.txt", "w", newline="\n") as f:
    for r in range(32):
        f.write(line(tile(r, c) for c in range(32)))


def index(k):
    return 65535 if k == 255 else k * 37


q32 = bytearray()
for k in range(256):
    q32 += bytes([index(k) & 0xFF, index(k) >> 8])
with open("OW042.q32", "wb") as f:
    f.write(q32)
with open("OW042.q32.txt", "w", newline="\n") as f:
    for row in range(16):
        f.write(line(index(16 * row + k) for k in range(16)))
