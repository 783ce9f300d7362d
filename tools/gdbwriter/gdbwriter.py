#!/usr/bin/env python3
"""Writes Garmin GPS database files (.gdb) of the older layouts for tests, from a JSON
description on stdin.

Layout as the program's reader takes it: "MsRcf" and a NUL, the 'D' record with the
version letter ('k' version 1, 'l' version 2, 'm' version 3), the 'A' record and the
creator text "MapSource" (or "creator"), then 'W' waypoint and 'T' track records and the
end record. Texts are NUL-ended, in "encoding" (default cp1251) below version 3 and UTF-8
from it on; version 3 waypoints carry a count before their link texts and six bytes at
their end, the older ones exactly one link text.

Input: {"version": "l", "creator": "MapSource", "records": [
  {"waypoint": {"name", "lat", "lon", "ele", "comment", "proximity", "display", "symbol",
                "depth", "link", "temperature", "time", "class", "subclass_end_hex"}},
  {"track": {"name", "points": [{"lat", "lon", "ele", "time", "depth", "temperature"}]}}]}
Usage: gdbwriter.py OUTPUT.gdb < description.json
"""

import json
import struct
import sys


def semicircles(degrees):
    return int(round(degrees * 2**31 / 180.0))


def optional(value, fmt="<d"):
    return b"\0" if value is None else b"\1" + struct.pack(fmt, value)


def record(letter, data):
    return struct.pack("<I", len(data)) + letter.encode() + data


def main():
    d = json.load(sys.stdin)
    version = d.get("version", "l")
    encoding = "utf-8" if version >= "m" else d.get("encoding", "cp1251")

    def text(value):
        return (value or "").encode(encoding) + b"\0"

    out = b"MsRcf\0" + record("D", version.encode() + b"\0")
    out += record("A", struct.pack("<H", 600) + b"KG\0Apr 30 2013\0" + b"22:31:05\0")
    out += text(d.get("creator", "MapSource"))
    for r in d.get("records", []):
        if "waypoint" in r:
            w = r["waypoint"]
            data = text(w["name"]) + struct.pack("<I", w.get("class", 0)) + b"\0"
            data += b"\0" * 8 + b"\xff" * 8 + b"\0" * 2 + bytes.fromhex(w.get("subclass_end_hex", "ffffffff"))
            data += struct.pack("<ii", semicircles(w["lat"]), semicircles(w["lon"]))
            data += optional(w.get("ele")) + text(w.get("comment")) + optional(w.get("proximity"))
            data += struct.pack("<III", w.get("display", 1), 0, w.get("symbol", 18)) + b"\0\0\0" + b"\0"
            data += optional(w.get("depth")) + b"\0\0" + b"\0\0\0\0" + b"\0"
            if version >= "m":
                data += struct.pack("<I", 1)
            data += text(w.get("link")) + b"\0\0" + optional(w.get("temperature")) + optional(w.get("time"), "<I")
            if version >= "m":
                data += b"\0" * 6
            out += record("W", data)
        elif "track" in r:
            t = r["track"]
            points = t.get("points", [])
            data = text(t.get("name")) + b"\0" + struct.pack("<I", 0) + struct.pack("<I", len(points))
            for p in points:
                data += struct.pack("<ii", semicircles(p["lat"]), semicircles(p["lon"]))
                data += optional(p.get("ele")) + optional(p.get("time"), "<I")
                data += optional(p.get("depth")) + optional(p.get("temperature"))
            out += record("T", data)
    out += record("V", b"\0\1")
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
