#!/usr/bin/env python3
"""Writes a keyboard layout file from a JSON description.

  {"version": 4, "magic": true, "layouts": [LAYOUT...]}
LAYOUT:
  {"kind": 0, "language": 1033, "case": 0, "sheet": "name",
   "keys": [{"type": 0, "kind": 1, "text": "ab", "caption": "", "label": "AB"}, ...],
   "sheets": [[[CELL, ...], ...], ...],            # sheets of rows of cells
   "rules": [{"aspect": 0, "width": 480, "height": 800, "percent": 45}, ...]}
CELL: a key index (null for an empty cell) or {"key": i, "width": 2.0, "height": 1.0}.
Version 1 files carry no magic unless "magic" says so; labels are written from version 4
on, height rules from version 2 on, the screen size of a rule from version 3 on.
"""

import json
import struct
import sys

MAGIC = 0x4452424B


def text(value):
    units = value.encode("utf-16-le")
    return struct.pack("<B", len(units) // 2) + units


def cell(value):
    if value is None or isinstance(value, int):
        index, width, height = value, None, None
    else:
        index, width, height = value.get("key"), value.get("width"), value.get("height")
    out = struct.pack("<I", 0xFFFFFFFF if index is None else index)
    for weight in (width, height):
        out += struct.pack("<B", 0) if weight is None else struct.pack("<Bf", 1, weight)
    return out


def layout(spec, version):
    out = struct.pack("<BHB", spec.get("kind", 0), spec.get("language", 0), spec.get("case", 0))
    out += text(spec.get("sheet", ""))
    keys = spec.get("keys", [])
    out += struct.pack("<H", len(keys))
    for key in keys:
        out += struct.pack("<BB", key.get("type", 0), key.get("kind", 1))
        out += text(key.get("text", "")) + text(key.get("caption", ""))
        if version >= 4 and key.get("type", 0) == 0:
            out += text(key.get("label", ""))
    sheets = spec.get("sheets", [])
    out += struct.pack("<H", len(sheets))
    for rows in sheets:
        out += struct.pack("<H", len(rows))
        for row in rows:
            out += struct.pack("<H", len(row)) + b"".join(cell(c) for c in row)
    if version >= 2:
        rules = spec.get("rules", [])
        out += struct.pack("<H", len(rules))
        for rule in rules:
            out += struct.pack("<I", rule.get("aspect", 0))
            if version >= 3 and rule.get("aspect", 0) == 0:
                out += struct.pack("<II", rule.get("width", 0), rule.get("height", 0))
            out += struct.pack("<I", rule.get("percent", 0))
    return out


def layout_file(spec):
    version = spec.get("version", 4)
    out = b""
    if spec.get("magic", version > 1):
        out += struct.pack("<II", MAGIC, version)
    layouts = spec.get("layouts", [])
    out += struct.pack("<H", len(layouts))
    return out + b"".join(layout(l, version) for l in layouts)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: kbrd_fixture.py SPEC.json|- OUTPUT")
    source = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="utf-8")
    with open(sys.argv[2], "wb") as out:
        out.write(layout_file(json.load(source)))


if __name__ == "__main__":
    main()
