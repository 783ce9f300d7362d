#!/usr/bin/env python3
"""Writes MapSource documents (.mps) for tests, from a JSON description on stdin.

The layout follows the program's own description of the format: the "MsRcd" signature,
records of a u32 length (the data after the type letter), a type letter and the data;
'D' version, 'A' application, 'W' waypoints, 'T' tracks, 'V' the end. Integers are
little-endian, positions semicircles (2^31 per 180 degrees), texts 8-bit and NUL-ended.

Input: {"version": "h", "records": [...], "end": true} where each record is one of
  {"track": {"name": "...", "points": [{"lat":..,"lon":..,"ele":..,"time":..,"depth":..}],
             "count": N (overrides the point count), "length": L (overrides the length)}}
  {"waypoint": {"name": "...", "lat":.., "lon":.., "ele":.., "desc": "...", "proximity":..,
                "display":.., "colour":.., "symbol":.., "depth":.., "country": "...",
                "length": L}}
  {"raw": {"type": "X", "data_hex": "..", "length": L}}
Semicircles may be given directly as "lat_sc"/"lon_sc". Texts are encoded with
"encoding" (default cp1251); "name_hex" gives raw name bytes without the NUL.
Usage: mpswriter.py OUTPUT.mps < description.json
"""

import json
import struct
import sys


def semicircles(degrees):
    return int(round(degrees * 2**31 / 180.0))


def ctext(value, encoding, raw_hex=None):
    if raw_hex is not None:
        return bytes.fromhex(raw_hex) + b"\0"
    return value.encode(encoding) + b"\0"


def optional_double(value):
    if value is None:
        return b"\0" + b"\0" * 8
    return b"\1" + struct.pack("<d", value)


def record(letter, data, length=None):
    return struct.pack("<I", len(data) if length is None else length) + letter.encode() + data


def track(t, encoding):
    points = b""
    for p in t.get("points", []):
        lat = p["lat_sc"] if "lat_sc" in p else semicircles(p["lat"])
        lon = p["lon_sc"] if "lon_sc" in p else semicircles(p["lon"])
        points += struct.pack("<ii", lat, lon)
        points += optional_double(p.get("ele"))
        if p.get("time") is None:
            points += b"\0" * 5
        else:
            points += b"\1" + struct.pack("<I", p["time"])
        points += optional_double(p.get("depth"))
    count = t.get("count", len(t.get("points", [])))
    data = ctext(t.get("name", ""), encoding, t.get("name_hex")) + b"\0" + struct.pack("<I", 0)
    data += struct.pack("<I", count) + points
    return record("T", data, t.get("length"))


def waypoint(w, encoding):
    lat = w["lat_sc"] if "lat_sc" in w else semicircles(w["lat"])
    lon = w["lon_sc"] if "lon_sc" in w else semicircles(w["lon"])
    data = ctext(w.get("name", ""), encoding, w.get("name_hex"))
    data += struct.pack("<I", 0) + ctext(w.get("country", ""), encoding)
    data += b"\0" * 4 + b"\xff" * 12 + b"\0" * 2 + b"\xff" * 4
    data += struct.pack("<ii", lat, lon)
    ele = w.get("ele")
    data += (b"\1" if ele is not None else b"\0") + struct.pack("<d", ele or 0.0) + b"\0"
    data += ctext(w.get("desc", ""), encoding, w.get("desc_hex"))
    data += optional_double(w.get("proximity"))
    data += struct.pack("<III", w.get("display", 1), w.get("colour", 0), w.get("symbol", 18))
    data += b"\0\0\0" + b"\0" + optional_double(w.get("depth")) + b"\0" * 7
    return record("W", data, w.get("length"))


def document(description):
    encoding = description.get("encoding", "cp1251")
    out = b"MsRcd\0"
    out += record("D", description.get("version", "h").encode() + b"\0")
    out += record("A", struct.pack("<H", 413) + b"KG\0" + b"Apr 30 2013\0" + b"22:31:06\0")
    for r in description.get("records", []):
        if "track" in r:
            out += track(r["track"], encoding)
        elif "waypoint" in r:
            out += waypoint(r["waypoint"], encoding)
        else:
            raw = r["raw"]
            out += record(raw["type"], bytes.fromhex(raw.get("data_hex", "")), raw.get("length"))
    if description.get("end", True):
        out += record("V", b"\0\1")
    cut = description.get("cut")
    return out if cut is None else out[:cut]


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(document(json.load(sys.stdin)))


if __name__ == "__main__":
    main()
