#!/usr/bin/env python3
"""Reads a road-warnings database "warns.qwi" and prints it as JSON.

    warns_dump.py FILE

Output: {"crc_ok": bool, "magic": int, "records": [[type, x, y, speed, directionKind,
angle], ...], "sources": [{"name", "size", "time"}, ...], "leaves": [[minX, minY, maxX,
maxY, [ids]], ...]}.

The file is the tag "CRC2", the body and the CRC-32 of tag and body (lowest byte first).
Body: magic 0x3249574F, the record section (count, then 81 bits a record, least
significant bit first in little-endian words, padded to 4 bytes; length A), the source
count and 272-byte entries (UTF-16 path, zero-terminated, in 252 bytes; 0xFFFF; 0; size;
reserved; last-write time as an OLE date), the spatial index at B, padding, then A and B.

Spatial index: item count 32 bits, count width 3 bits, then the root's entries. An entry:
minX, maxX in the x width, minY, maxY in the y width (above the parent's minimum), a leaf
flag and a last flag; a leaf: an id count in the count width and the ids in the bit length
of the item count; an inner entry: the child's x and y widths in 5 bits each (0 for 32) and
a 24-bit offset from the end of that field to the child's first entry.
"""

import json
import struct
import sys
import zlib

import bitstring

RECORD_FIELDS = ((4, 1, False), (32, 1, True), (32, 1, True), (6, 5, False), (2, 1, False), (5, 15, False))
WORLD_MIN = (-1073741824, -536870912)


class LsbBits:
    """Fields least significant bit first over little-endian data."""

    def __init__(self, data):
        reversed_bytes = bytes(int("{:08b}".format(b)[::-1], 2) for b in data)
        self.stream = bitstring.ConstBitStream(bytes=reversed_bytes)

    @property
    def pos(self):
        return self.stream.pos

    @pos.setter
    def pos(self, value):
        self.stream.pos = value

    def read(self, width):
        field = self.stream.read(width)
        return bitstring.Bits(field[::-1]).uint if width else 0


def signed(value):
    return value - (1 << 32) if value >= 1 << 31 else value


def read_records(section):
    bits = LsbBits(section)
    count = bits.read(32)
    records = []
    for _ in range(count):
        record = []
        for width, unit, is_signed in RECORD_FIELDS:
            value = bits.read(width)
            record.append((signed(value) if is_signed else value) * unit)
        records.append(record)
    return records


def read_sources(data):
    (count,) = struct.unpack_from("<I", data, 0)
    sources = []
    for i in range(count):
        entry = data[4 + 272 * i:4 + 272 * (i + 1)]
        name = entry[:252].decode("utf-16-le").split("\0")[0]
        size, = struct.unpack_from("<I", entry, 256)
        time, = struct.unpack_from("<d", entry, 264)
        marks = struct.unpack_from("<HH", entry, 252)
        sources.append({"name": name, "size": size, "time": time, "marks": list(marks)})
    return sources


def read_leaves(data):
    if not data:
        return []
    bits = LsbBits(data)
    items = bits.read(32)
    count_bits = bits.read(3)
    if items == 0:
        return []
    id_bits = items.bit_length()
    leaves = []
    frames = [(35, 32, 32, WORLD_MIN[0], WORLD_MIN[1])]
    while frames:
        position, xw, yw, bx, by = frames.pop()
        bits.pos = position
        while True:
            min_x = signed((bx + bits.read(xw)) % (1 << 32))
            max_x = signed((bx + bits.read(xw)) % (1 << 32))
            min_y = signed((by + bits.read(yw)) % (1 << 32))
            max_y = signed((by + bits.read(yw)) % (1 << 32))
            leaf = bits.read(1)
            last = bits.read(1)
            if leaf:
                n = bits.read(count_bits)
                leaves.append([min_x, min_y, max_x, max_y, [bits.read(id_bits) for _ in range(n)]])
            else:
                cxw = bits.read(5) or 32
                cyw = bits.read(5) or 32
                offset = bits.read(24)
                frames.append((bits.pos + offset, cxw, cyw, min_x, min_y))
            if last:
                break
    return leaves


def dump(data):
    tag, body, crc = data[:4], data[4:-4], struct.unpack("<I", data[-4:])[0]
    a, b = struct.unpack_from("<II", body, len(body) - 8)
    return {
        "tag": tag.decode("latin-1"),
        "crc_ok": zlib.crc32(tag + body) == crc,
        "magic": struct.unpack_from("<I", body, 0)[0],
        "records": read_records(body[4:4 + a]),
        "sources": read_sources(body[4 + a:b]),
        "leaves": read_leaves(body[b:len(body) - 8]),
    }


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(json.dumps(dump(f.read())))
