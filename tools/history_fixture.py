#!/usr/bin/env python3
"""Writes a remembered-places file of any generation from a JSON description.

Input (a file or standard input):
  {"version": 5, "history": [ENTRY...], "favourites": [ENTRY...], "untagged": false}
ENTRY:
  {"class": 0, "type": 1, "kind": 1, "scale": 255, "x": 0, "y": 0, "uses": 0,
   "when": "2026-12-17T10:00:00" or an OLE day number,
   "texts": ["name", "description"], "points": [[x, y], ...]}
Class 0 takes name and description (and points from version 5 on), class 1 the texts
s1, s4, s5, s2, s3 in file order (three in version 3), class 2 texts A, B, C, class 3 two
texts. Versions 1 and 2 take plain entries only. Any field may be replaced by "raw": a hex
string written as it stands, for damaged entries.

Versions 3-5 are guarded by "CRC2", the tag and body covered by zlib.crc32 in the last four
bytes; versions 1 and 2 the same. "untagged" leaves the guard off.
"""

import datetime
import json
import struct
import sys
import zlib

OLE_EPOCH = datetime.datetime(1899, 12, 30)


def ole_date(value):
    if isinstance(value, (int, float)):
        return float(value)
    when = datetime.datetime.fromisoformat(value)
    return (when - OLE_EPOCH) / datetime.timedelta(days=1)


def text(value):
    units = value.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def head(entry):
    return struct.pack("<HBBiiId", entry.get("type", 0), entry.get("kind", 1), entry.get("scale", 255),
                       entry.get("x", 0), entry.get("y", 0), entry.get("uses", 0), ole_date(entry.get("when", 0)))


def new_entry(entry, version):
    if "raw" in entry:
        return bytes.fromhex(entry["raw"])
    cls = entry.get("class", 0)
    out = head(entry) + struct.pack("<I", cls)
    for t in entry.get("texts", []):
        out += text(t)
    if cls == 0 and version >= 5:
        points = entry.get("points", [])
        out += struct.pack("<I", len(points))
        for x, y in points:
            out += struct.pack("<ii", x, y)
    return out


def padded(out):
    return out + b"\0" * ((4 - len(out) % 4) % 4)


def old_entries(entries, version, out):
    out += struct.pack("<I", len(entries))
    for entry in entries:
        if "raw" in entry:
            out += bytes.fromhex(entry["raw"])
            continue
        name, description = (entry.get("texts", []) + ["", ""])[:2]
        name_units = name.encode("utf-16-le")
        record = struct.pack("<HBBiiII", entry.get("type", 0), entry.get("kind", 1), entry.get("scale", 255),
                             entry.get("x", 0), entry.get("y", 0), entry.get("uses", 0), len(name_units) // 2)
        if version == 2:
            description_units = description.encode("utf-16-le")
            record += struct.pack("<I", len(description_units) // 2) + b"\0" * 8
            record += struct.pack("<d", ole_date(entry.get("when", 0)))
        else:
            record += b"\0" * 4 + struct.pack("<d", ole_date(entry.get("when", 0)))
        out += record
        # The padding follows the position in the body, as the reader counts it.
        out = padded(out + name_units)
        if version == 2:
            out = padded(out + description_units)
    return out


def body(spec):
    version = spec.get("version", 5)
    history = spec.get("history", [])
    favourites = spec.get("favourites", [])
    out = struct.pack("<I", version)
    if version in (1, 2):
        out += struct.pack("<I", spec.get("record_size", 40 if version == 2 else 32))
        out = old_entries(history, version, out)
        return old_entries(favourites, version, out)
    for entries, count in ((history, spec.get("history_count")), (favourites, spec.get("favourites_count"))):
        out += struct.pack("<I", len(entries) if count is None else count)
        for entry in entries:
            out += new_entry(entry, version)
    return out


def guarded(spec):
    data = body(spec)
    if spec.get("untagged"):
        return data
    data = b"CRC2" + data
    return data + struct.pack("<I", zlib.crc32(data))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: history_fixture.py SPEC.json|- OUTPUT")
    source = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="utf-8")
    spec = json.load(source)
    with open(sys.argv[-1], "wb") as out:
        out.write(guarded(spec))


if __name__ == "__main__":
    main()
