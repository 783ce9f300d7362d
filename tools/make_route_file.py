#!/usr/bin/python3
"""Writes active route files ("DataRoute.01.bin") of every version the program reads.

    make_route_file.py SPEC.json OUT

SPEC is a JSON object:
    version  1 to 4 (the digit after the tag 'R'; the program writes 4)
    header   H, the header bytes after its own byte (at least 2; more are padding)
    extra    E, the size of the extra block after the header (filled with 0xDD)
    texts    the route texts, each a u32 length and UTF-16LE units
    records  a list of points: {"x", "y" (map units, stored doubled), "shape": [[x, y], ...]
             (version 2 on), "name", "value" (the 0x04 field), "flag", "code" (version 4)};
             a record with "point": false has no 0x02 field and keeps the point before it
    crc      false leaves the check wrong by one bit
The file is the tag "CRC2", the body and the complemented CRC-32 of tag and body.
"""
import json
import struct
import sys
import zlib


def record(spec, version, first):
    flags = 0x10 | (0x01 if first else 0)
    if spec.get("point", True):
        flags |= 0x02
    value = spec.get("value")
    if value is not None:
        flags |= 0x04
    out = bytes([flags])
    if flags & 0x02:
        out += struct.pack("<ii", 2 * spec["x"], 2 * spec["y"])
    if version >= 2:
        shape = spec.get("shape", [])
        out += struct.pack("<I", len(shape))
        for x, y in shape:
            out += struct.pack("<ii", 2 * x, 2 * y)
    if flags & 0x04:
        out += struct.pack("<H", value)
    name = spec.get("name", "").encode("utf-16-le")
    out += struct.pack("<I", len(name) // 2) + name
    if value is not None and value & 0x42:
        out += b"\x77"
    if version >= 4:
        out += struct.pack("<HH", spec.get("flag", 0), spec.get("code", 0xFFFF))
    return out


def body(spec):
    version = spec["version"]
    header = spec.get("header", 2)
    extra = spec.get("extra", 0)
    texts = spec.get("texts", [])
    out = b"R" + str(version).encode() + bytes([header, extra, len(texts)])
    out += b"\xEE" * (header - 2) + b"\xDD" * extra
    for text in texts:
        units = text.encode("utf-16-le")
        out += struct.pack("<I", len(units) // 2) + units
    records = spec.get("records", [])
    out += struct.pack("<I", len(records))
    for i, r in enumerate(records):
        out += record(r, version, i == 0)
    return out


def main():
    spec = json.load(open(sys.argv[1]))
    data = b"CRC2" + body(spec)
    check = zlib.crc32(data)
    if spec.get("crc", True) is False:
        check ^= 1
    open(sys.argv[2], "wb").write(data + struct.pack("<I", check))


if __name__ == "__main__":
    main()
