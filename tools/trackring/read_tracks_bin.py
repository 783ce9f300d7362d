#!/usr/bin/env python3
"""Prints the points of a "Tracks.bin" recent-track ring in chronological order.

The file is 80,008 bytes, little-endian: u32 write index, u32 wrapped flag, then 10,000
slots of i32 x (doubled map units) and a word whose bits 0-30 hold y (doubled map units,
31-bit two's complement) and whose bit 31 marks the start of a segment.
Output: one line per point, "x y mark" with x and y halved to map units (arithmetic shift).
Usage: read_tracks_bin.py Tracks.bin
"""

import struct
import sys

CAPACITY = 10000


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) != 8 + CAPACITY * 8:
        print("bad size %d" % len(data))
        return 1
    index, wrapped = struct.unpack_from("<II", data, 0)
    index = min(index, CAPACITY - 1)
    order = list(range(index, CAPACITY)) + list(range(0, index)) if wrapped else list(range(0, index))
    for slot in order:
        x, word = struct.unpack_from("<iI", data, 8 + slot * 8)
        y = word & 0x7FFFFFFF
        if y & 0x40000000:
            y -= 0x80000000
        print("%d %d %d" % (x >> 1, y >> 1, word >> 31))
    return 0


if __name__ == "__main__":
    sys.exit(main())
