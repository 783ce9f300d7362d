#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts:
Enter held on the map for more than a second opens the "Waypoint" dialog for a new waypoint
at the map's centre. Left open at the end of the run, the host's screenshot of the form
equals a reviewed golden (ImageMagick compare -metric AE 0) and the quit's back key discards
the waypoint: no waypoint file is written. When the symbol button opens the symbol page, a
tap opens "Outdoors", a tap on the row below it picks its first symbol, "Geocache" (code
117), and Ok stores the waypoint, the waypoint file the run leaves (its CRC-32 checked with
zlib) holds exactly one waypoint, "001", at the map's centre the settings file names (both
count 2^32 to the turn), with symbol 117, display 1, no alert (-1) and the no-altitude flag.
Each step waits on the screen, never for a fixed time: Enter is held until the dialog shows,
each tap goes once a colour that only the screen it is meant for shows is drawn, and a wait
that timed out fails the run.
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
from host_runs import MAP_SHOWN, differing_pixels, run, settings_value  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
# Where the portrait dialog shows its symbol button and Ok, and the symbol page its first
# two rows.
SYMBOL_BUTTON = (153, 257)
OK = (452, 21)
FIRST_ROW = (250, 75)
SECOND_ROW = (250, 138)
# What each screen shows where the one before does not: the dialog's symbol button, the
# symbol page's arrow of its first group and, "Outdoors" opened, its first symbol.
DIALOG_SHOWN = "colour 150 250 4 2 e4ecf6"
GROUPS_SHOWN = "colour 22 58 1 1 41648c"
OUTDOORS_SHOWN = "colour 63 128 1 1 352d2c"
# The dialog opens while Enter is held; the key comes up once it shows.
OPEN_DIALOG = [MAP_SHOWN, "keydown 13", DIALOG_SHOWN, "keyup 13"]


def waypoints(root):
    """The waypoints of the file under root as dicts, None without a file, or a text that
    says what is wrong with it."""
    found = glob.glob(os.path.join(root, "**", "DataWpts.02.bin"), recursive=True)
    if not found:
        return None
    with open(found[0], "rb") as f:
        data = f.read()
    if data[:4] != b"CRC2" or struct.unpack("<I", data[-4:])[0] != zlib.crc32(data[:-4]):
        return "a bad guard"
    body = data[4:-4]
    if len(body) < 5 or body[3] != 71 or body[4] != 4:
        return "a bad header %r" % body[:5]
    at = 5
    out = []
    while at < len(body):
        record = body[at:at + 71]
        if len(record) != 71:
            return "a cut record"
        at += 71
        # The file doubles the map units, as the settings' centre does.
        flags, x2, y2 = struct.unpack("<Iii", record[:12])
        altitude, proximity = struct.unpack("<ff", record[52:60])
        word = record[60] | record[61] << 8
        texts = []
        for _ in range(4):
            (length,) = struct.unpack("<I", body[at:at + 4])
            at += 4
            texts.append(body[at:at + 2 * length].decode("utf-16-le"))
            at += 2 * length
        out.append({"flags": flags, "x": x2, "y": y2, "proximity": proximity,
                    "type": (word & 0xFF) | ((word >> 2) & 0x3F00), "display": (word >> 8) & 3,
                    "name": texts[0], "description": texts[1]})
    return out


def host_run(args, fresh, work, name, lines):
    root = os.path.join(work, name)
    shutil.copytree(fresh, root, symlinks=True)
    events = os.path.join(work, name + ".txt")
    with open(events, "w") as f:
        f.write("\n".join(lines) + "\n")
    shot = os.path.join(work, name + ".png")
    made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot], timeout=300)
    # The host goes on after a wait that timed out: the step after it may have missed.
    if made.returncode != 3 or "event script line" in made.stderr:
        return root, shot, "%s: exit %d %s" % (name, made.returncode, (made.stdout + made.stderr)[-400:])
    return root, shot, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-waypoint-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or settings_value(fresh, "MapXc") is None:
            print(made.stdout + made.stderr)
            return 1
        centre = (int(settings_value(fresh, "MapXc")), int(settings_value(fresh, "MapYc")))

        root, shot, failure = host_run(args, fresh, work, "form", OPEN_DIALOG)
        if failure:
            failures.append(failure)
        else:
            differing = differing_pixels(shot, os.path.join(GOLDENS, "waypoint-dialog-portrait.png"))
            if differing != 0:
                failures.append("form: the screenshot %s differs from the golden in %d pixels" % (shot, differing))
            if waypoints(root) is not None:
                failures.append("form: a waypoint file was written for a discarded waypoint")

        lines = OPEN_DIALOG + ["tap %d %d" % SYMBOL_BUTTON, GROUPS_SHOWN, "tap %d %d" % FIRST_ROW, OUTDOORS_SHOWN,
                               "tap %d %d" % SECOND_ROW, DIALOG_SHOWN, "tap %d %d" % OK, MAP_SHOWN]
        root, shot, failure = host_run(args, fresh, work, "stored", lines)
        if failure:
            failures.append(failure)
        else:
            stored = waypoints(root)
            expected = [{"flags": 2, "x": centre[0], "y": centre[1], "proximity": -1.0, "type": 117, "display": 1,
                         "name": "001", "description": ""}]
            if stored != expected:
                failures.append("stored: the waypoint file holds %r, not %r" % (stored, expected))
    finally:
        if failures:
            print("kept the runs in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
