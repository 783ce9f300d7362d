#!/usr/bin/env python3
"""Packs road-warning records into the bit stream of the road-warnings database.

    pack_road_warnings.py OUT
        reads one record a line from standard input, "kind x y speed directionKind
        direction" (speed in km/h, a multiple of 5; direction in degrees, a multiple of
        15), and writes OUT: a 32-bit word holding the record count, then 81 bits a record,
        least significant bit first within little-endian 32-bit words.

Fields of a record, in order: kind 4 bits, x 32, y 32, speed / 5 in 6, directionKind 2,
direction / 15 in 5. Negative x and y are stored as their 32-bit two's complement.
"""

import sys

FIELDS = (("kind", 4, 1), ("x", 32, 1), ("y", 32, 1), ("speed", 6, 5), ("directionKind", 2, 1),
          ("direction", 5, 15))


class BitWriter:
    def __init__(self):
        self.bits = []

    def write(self, value, width):
        if value < 0:
            value += 1 << 32
        if value >> width:
            raise ValueError("%d does not fit in %d bits" % (value, width))
        for i in range(width):
            self.bits.append((value >> i) & 1)

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 32)
        out = bytearray()
        for w in range(0, len(bits), 32):
            word = sum(bit << i for i, bit in enumerate(bits[w:w + 32]))
            out += word.to_bytes(4, "little")
        return bytes(out)


def pack(records):
    writer = BitWriter()
    writer.write(len(records), 32)
    for record in records:
        for (name, width, unit), value in zip(FIELDS, record):
            if value % unit:
                raise ValueError("%s %d is not a multiple of %d" % (name, value, unit))
            writer.write(value // unit, width)
    return writer.data()


def main(argv):
    records = [tuple(int(v) for v in line.split()) for line in sys.stdin if line.strip()]
    for record in records:
        if len(record) != len(FIELDS):
            raise SystemExit("a record has six fields: " + " ".join(name for name, _, _ in FIELDS))
    with open(argv[1], "wb") as out:
        out.write(pack(records))


if __name__ == "__main__":
    main(sys.argv)
