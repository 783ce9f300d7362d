#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root with an active route
file left by an earlier run: the file (written here byte by byte, its check zlib's CRC-32)
holds a two-leg route through the sample town. At start the program offers the route; the
headless host's boxes cannot ask, so the answer is No and the file is rewritten without a
route ('R', '4', 2, 0, 0). A file with a bad check is reported as damaged with its path and
replaced only by the save at the end of the run; a route under the older name
"DataRoute.bin" is read too, and only the current name is written. Every run must end as
asked and leave no temporary file.
"""

import argparse
import glob
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import run, settings_value  # noqa: E402

DAMAGED = "(with a route) is damaged."


def gps_folder(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore",
                                   "GPS Tracks and Waypoints"))
    return found[0] if found else None


def text(value):
    units = value.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def record(flags, x, y, name, flag=0, code=0xFFFF):
    return (bytes([flags]) + struct.pack("<ii", 2 * x, 2 * y) + struct.pack("<I", 0) + text(name)
            + struct.pack("<HH", flag, code))


def route_file(points, damage=False):
    body = b"R4" + bytes([2, 0, 0]) + struct.pack("<I", len(points))
    for i, (x, y, name) in enumerate(points):
        body += record(0x13 if i == 0 else 0x12, x, y, name)
    data = b"CRC2" + body
    check = zlib.crc32(data)
    if damage:
        check ^= 1
    return data + struct.pack("<I", check)


def body_of(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"CRC2" or struct.unpack("<I", data[-4:])[0] != zlib.crc32(data[:-4]):
        return None
    return data[4:-4]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-active-route-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "1"],
                   timeout=120)
        folder = gps_folder(fresh)
        if made.returncode != 3 or not folder:
            print(made.stdout + made.stderr)
            return 1
        # The first run ended without a route and saved that.
        current = os.path.join(folder, "DataRoute.01.bin")
        if not os.path.exists(current) or body_of(current) != b"R4\x02\x00\x00":
            failures.append("fresh: the run did not leave a file without a route")
        cx, cy = int(settings_value(fresh, "MapXc")) // 2, int(settings_value(fresh, "MapYc")) // 2
        points = [(cx - 3000, cy - 2000, "Start"), (cx, cy + 1500, "Via"), (cx + 2500, cy - 500, "Destination")]

        cases = [
            ("current", "DataRoute.01.bin", route_file(points), True),
            ("older", "DataRoute.bin", route_file(points), True),
            ("damaged", "DataRoute.01.bin", route_file(points, damage=True), False),
        ]
        for name, file_name, data, readable in cases:
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            folder = gps_folder(root)
            os.remove(os.path.join(folder, "DataRoute.01.bin"))
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
            made = run([args.host, "--headless", "--root", root, "--run-for", "2"], timeout=300)
            out = made.stdout + made.stderr
            if made.returncode != 3:
                failures.append("%s: exit %d %s" % (name, made.returncode, out[-400:]))
                continue
            if (DAMAGED in out) == readable:
                failures.append("%s: the damaged-file message was %s" % (name, "shown" if readable else "not shown"))
            if not readable and file_name not in out:
                failures.append("%s: the message does not name the file" % name)
            if settings_value(root, "LoadActiveRoute") not in (None, "1"):
                failures.append("%s: LoadActiveRoute is %s" % (name, settings_value(root, "LoadActiveRoute")))
            written = os.path.join(folder, "DataRoute.01.bin")
            if not os.path.exists(written) or body_of(written) != b"R4\x02\x00\x00":
                failures.append("%s: the run did not end with a file without a route" % name)
            if name == "older":
                with open(os.path.join(folder, "DataRoute.bin"), "rb") as f:
                    if f.read() != data:
                        failures.append("older: DataRoute.bin was written")
            for left in os.listdir(folder):
                if left.endswith(".tmp"):
                    failures.append("%s: %s was left behind" % (name, left))
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
