#!/usr/bin/env python3
"""Writes road-warning text files the way spreadsheet exports and hand edits make them.

    make_speedcams.py OUT < SPEC.json
        SPEC: {"header": [names] or null, "rows": [row, ...], "bom": bool, "crlf": bool,
               "encoding": "utf-8" or "windows-1252"}
        A row is a list of cells (written by the csv module), [] for a blank line, or a
        string written as it stands (a bad line).
    make_speedcams.py OUT --random N SEED
        N random valid lines of six or seven columns; prints, one a line, the record each
        must give: "type x_degrees y_degrees speed directionKind angle".

Text in another encoding than UTF-8 is converted by iconv.
"""

import csv
import io
import json
import random
import subprocess
import sys

CODES = {1: 0, 5: 1, 2: 2, 3: 2, 4: 3, 101: 4, 102: 5, 103: 6, 104: 7, 105: 8, 106: 9, 100: 10}
DIRECTIONS = {0: 2, 1: 0, 2: 1}


def render(spec):
    out = io.StringIO()
    newline = "\r\n" if spec.get("crlf") else "\n"
    writer = csv.writer(out, lineterminator=newline)
    if spec.get("header") is not None:
        writer.writerow(spec["header"])
    for row in spec["rows"]:
        if isinstance(row, str):
            out.write(row + newline)
        elif not row:
            out.write(newline)
        else:
            writer.writerow(row)
    text = out.getvalue()
    data = text.encode("utf-8")
    encoding = spec.get("encoding", "utf-8")
    if encoding.lower() != "utf-8":
        data = subprocess.run(["iconv", "-f", "UTF-8", "-t", encoding.upper()], input=data,
                              stdout=subprocess.PIPE, check=True).stdout
    if spec.get("bom"):
        data = b"\xef\xbb\xbf" + data
    return data


def random_lines(count, seed):
    rng = random.Random(seed)
    rows, expected = [], []
    for i in range(count):
        lon = round(rng.uniform(-179.9, 179.9), 6)
        lat = round(rng.uniform(-84.0, 84.0), 6)
        code = rng.choice(sorted(CODES))
        speed = rng.randrange(5, 200)
        direction = rng.choice(sorted(DIRECTIONS))
        angle = rng.randrange(0, 720)
        rows.append([i, lon, lat, code, speed, direction, angle])
        expected.append("%d %r %r %d %d %d" % (CODES[code], lon, lat, min(speed, 160) // 5 * 5,
                                                 DIRECTIONS[direction], angle % 360))
    return {"header": ["IDX", "X", "Y", "TYPE", "SPEED", "DIRTYPE", "DIRECTION"], "rows": rows}, expected


def main():
    out = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "--random":
        spec, expected = random_lines(int(sys.argv[3]), int(sys.argv[4]))
        print("\n".join(expected))
    else:
        spec = json.load(sys.stdin)
    with open(out, "wb") as f:
        f.write(render(spec))


if __name__ == "__main__":
    main()
