#!/usr/bin/python3
"""A headless run of the program on a fresh device root, driven by an event script: the main
menu's Find, then "By coordinates"; on the coordinate keyboard the latitude field is
emptied and 48.1 typed, then the longitude field is tapped, emptied and 11.5 typed;
"Result" opens the point on "My route" with the target marker on it, whose "Map" goes back to the map (the program then
ends itself when asked: exit 3). The history file the run leaves (its CRC-32 checked with
zlib) remembers the place under the typed point in the configured position format,
"N48°06.000' E11°30.000'", and the stored point of the page (FindByCoordsLat and
FindByCoordsLon) is still the map's centre that the Find command wrote: the page does not
write the typed point back.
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

# The portrait page: the main menu button, Find, "By coordinates", the longitude field,
# "Result" and the "My route" page's "Map".
MENU = (27, 771)
FIND = (85, 168)
BY_COORDINATES = (85, 510)
LONGITUDE = (277, 257)
RESULT = (452, 21)
MAP = (452, 21)
KEYS = {"1": (54, 476), "4": (54, 548), "5": (147, 548), "8": (147, 620), ".": (54, 692), "right": (425, 692),
        "back": (263, 763)}
NAME = "N48\u00b006.000' E11\u00b030.000'"
# Each page is awaited before the tap meant for it by a colour only it shows there, never by
# a fixed time: the map's menu button, the main menu's Settings icon, Find's "By coordinates"
# icon, the coordinate keyboard's S key and the "My route" page's name bar.
MAP_SHOWN = "colour 27 771 1 1 194373"
MENU_SHOWN = "colour 60 345 1 1 e4ecf6"
FIND_SHOWN = "colour 60 450 1 1 e4ecf6"
KEYBOARD_SHOWN = "colour 385 448 10 8 ffffff"
ROUTE_SHOWN = "colour 200 794 100 3 ffffff"
# The middle of the target marker on the typed point, in the middle of the page's map.
MARKER_SHOWN = "colour 239 396 2 1 de2e28"


def tap(point, wait=800):
    return ["tap %d %d" % point, "wait %d" % wait]


def tap_then(point, shown):
    """A tap, then the wait for what it opens."""
    return ["tap %d %d" % point, shown]


def typed(text):
    """Empties the current field (the caret to its end, then back spaces) and types text."""
    lines = []
    for key in ["right"] * 12 + ["back"] * 14 + list(text):
        lines += tap(KEYS[key], 100)
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-coordinates-")
    failures = []
    try:
        root = os.path.join(work, "root")
        made = run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or settings_value(root, "MapXc") is None:
            print(made.stdout + made.stderr)
            return 1
        # The settings count 2^32 to the turn, the stored point 2^31.
        centre = (int(settings_value(root, "MapXc")) // 2, int(settings_value(root, "MapYc")) // 2)
        lines = [MAP_SHOWN] + tap_then(MENU, MENU_SHOWN) + tap_then(FIND, FIND_SHOWN)
        lines += tap_then(BY_COORDINATES, KEYBOARD_SHOWN) + typed("48.1")
        lines += tap(LONGITUDE, 300) + typed("11.5") + tap_then(RESULT, ROUTE_SHOWN) + [MARKER_SHOWN] + tap_then(MAP, MAP_SHOWN)
        events = os.path.join(work, "events.txt")
        with open(events, "w") as f:
            f.write("\n".join(lines) + "\n")
        made = run([args.host, "--headless", "--root", root, "--events", events], timeout=300)
        if made.returncode != 3:
            failures.append("exit %d %s" % (made.returncode, (made.stdout + made.stderr)[-400:]))
        # The host goes on after a wait that timed out: the tap after it may have missed.
        failures += [line for line in made.stderr.splitlines() if "event script line" in line]
        found = glob.glob(os.path.join(root, "**", "History.05.bin"), recursive=True)
        if not found:
            failures.append("no history file")
        else:
            with open(found[0], "rb") as f:
                data = f.read()
            if data[:4] != b"CRC2" or struct.unpack("<I", data[-4:])[0] != zlib.crc32(data[:-4]):
                failures.append("the history file's guard is wrong")
            elif NAME.encode("utf-16-le") not in data:
                failures.append("the history does not hold %r" % NAME)
        stored = (settings_value(root, "FindByCoordsLon"), settings_value(root, "FindByCoordsLat"))
        if stored != (str(centre[0]), str(centre[1])):
            failures.append("the stored point is %r, not the map's centre %r" % (stored, centre))
    finally:
        if failures:
            print("kept the run in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
