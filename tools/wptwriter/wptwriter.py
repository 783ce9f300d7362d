#!/usr/bin/env python3
"""Writes waypoint files ("DataWpts.02.bin" and the older "DataWpts.bin") from JSON.

Input: a JSON object with
  "old"          true for the older layout (39-byte records, OLE dates); default false
  "crc"          "CRC2" (default), "CRC1" or "" (no guard, old files only)
  "headerExtra"  bytes appended to the 2 header bytes (n = 2 + their count); default []
  "recordPad"    bytes of zero after each record (record size 71 + pad, or 39 + pad)
  "recordSize"   overrides the record size written in the header (the records stay)
  "textCount"    texts per record (default 4); texts past the given ones are written empty
  "headerTextCount"  overrides the text count written in the header (the texts stay)
  "patch"        [offset, "hex bytes"] pairs written over the body before it is guarded
  "waypoints"    list of objects: flags, x, y (map units), time [Y, M, D, h, m, s, ms]
                 (UTC), altitude, proximity, type, display, colour, depth, temperature,
                 texts (list of strings)

The new record writes the weekday, day of the year and the UTC flag as the system does.
Usage: wptwriter.py INPUT.json OUTPUT
"""

import datetime
import json
import struct
import sys
import zlib


def type_display(wpt):
    t = wpt.get("type", 18)
    return (t & 0xFF) | ((wpt.get("display", 1) & 3) << 8) | ((t & 0x3F00) << 2)


def time_words(wpt):
    y, mo, d, h, mi, s, ms = wpt.get("time", [0, 0, 0, 0, 0, 0, 0])
    if y == 0:
        return [0] * 9, 0
    date = datetime.date(y, mo, d)
    weekday = (date.weekday() + 1) % 7
    day_of_year = date.timetuple().tm_yday
    return [s, mi, h, d, mo, y, weekday, day_of_year, ms], 1


def ole_date(wpt):
    y, mo, d, h, mi, s, ms = wpt["time"]
    moment = datetime.datetime(y, mo, d, h, mi, s, ms * 1000)
    delta = moment - datetime.datetime(1899, 12, 30)
    return delta.days + (delta.seconds + delta.microseconds / 1e6) / 86400.0


def record(wpt, old):
    head = struct.pack("<Iii", wpt.get("flags", 0), wpt.get("x", 0) * 2, wpt.get("y", 0) * 2)
    tail = struct.pack("<ffHBff", wpt.get("altitude", 0.0), wpt.get("proximity", 0.0),
                       type_display(wpt), wpt.get("colour", 0), wpt.get("depth", 0.0),
                       wpt.get("temperature", 0.0))
    if old:
        return head + struct.pack("<d", ole_date(wpt)) + tail
    words, utc = time_words(wpt)
    return head + struct.pack("<9iBBxx", *words, 0, utc) + tail


def text(value):
    units = value.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def body(spec):
    old = spec.get("old", False)
    extra = bytes(spec.get("headerExtra", []))
    pad = spec.get("recordPad", 0)
    size = spec.get("recordSize", (39 if old else 71) + pad)
    count = spec.get("textCount", 4)
    out = bytearray([0x57, 0x31, 2 + len(extra), size, spec.get("headerTextCount", count)]) + extra
    for wpt in spec.get("waypoints", []):
        out += record(wpt, old) + bytes(pad)
        texts = list(wpt.get("texts", []))
        texts += [""] * (count - len(texts))
        for value in texts[:count]:
            out += text(value)
    for offset, data in spec.get("patch", []):
        data = bytes.fromhex(data)
        out[offset:offset + len(data)] = data
    return bytes(out)


def guarded(spec, data):
    tag = spec.get("crc", "CRC2")
    if tag == "CRC2":
        data = b"CRC2" + data
        return data + struct.pack("<I", zlib.crc32(data))
    if tag == "CRC1":
        return b"CRC1" + data + struct.pack("<I", zlib.crc32(data))
    return data


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        spec = json.load(source)
    with open(sys.argv[2], "wb") as target:
        target.write(guarded(spec, body(spec)))


if __name__ == "__main__":
    main()
