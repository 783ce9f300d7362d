#!/usr/bin/python3
"""The first frame of a fresh device root through the headless program: the view goes onto
the sample town (the only map of the default content) and shows it at the largest scale its
own map header states (the low byte of the u16 at offset 36, a value of the view's scale
ladder), read here from the map file and turned into a level through the ladder's scale
column written out below. The stored centre is the middle of the map's rectangle (header
words 20-32, twice the map units). A second start of the same root keeps the stored view:
only a view that shows no map is moved.

The screenshots of both starts stay in the work folder with --keep.
"""

import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, settings_value  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
# The scale value of each level of the view's ladder, level 0 (the finest) first.
LADDER = [29, 28, 27, 27, 26, 25, 25, 24, 23, 23, 22, 21, 21, 20, 19, 18, 18, 17, 16, 16, 15, 14, 14, 13, 12, 12,
          11, 11, 11]


def ladder_level(scale):
    """The level whose ladder value is the scale: the coarsest of equal ones; None when the
    ladder has no such value."""
    levels = [level for level, value in enumerate(LADDER) if value == scale]
    return levels[-1] if levels else None


def map_header(path):
    """(largest scale byte, centre x, centre y in map units) of an own map file."""
    with open(path, "rb") as f:
        head = f.read(40)
    min_x2, min_y2, max_x2, max_y2 = struct.unpack_from("<4i", head, 20)
    (scale_limit,) = struct.unpack_from("<H", head, 36)
    return scale_limit & 0xFF, (min_x2 // 2 + max_x2 // 2) // 2, (min_y2 // 2 + max_y2 // 2) // 2


def start(args, root, work, name, content):
    shot = os.path.join(work, name + ".png")
    events = os.path.join(work, name + ".txt")
    with open(events, "w") as f:
        f.write("shot %s\n" % shot)
    command = [args.host, "--headless", "--root", root, "--events", events]
    if content:
        command += ["--content", args.content]
    made = subprocess.run(command, capture_output=True, text=True, timeout=120 * SCALE)
    if made.returncode != 3 or not os.path.exists(shot):
        print(made.stdout + made.stderr)
        return None
    return shot


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-first-view-")
    failures = []
    try:
        root = os.path.join(work, "root")
        first = start(args, root, work, "first", True)
        maps = glob.glob(os.path.join(root, "**", "KestrunContent", "Maps", "Sample.qm2"), recursive=True)
        if not first or not maps:
            return 1
        scale, centre_x, centre_y = map_header(maps[0])
        level = ladder_level(scale)
        if level is None:
            failures.append("the sample map states the scale %d, which the ladder does not hold" % scale)
        zoom = settings_value(root, "MapZoom")
        x, y = int(settings_value(root, "MapXc")) // 2, int(settings_value(root, "MapYc")) // 2
        print("first start: scale %d, level %s; stored level %s, centre (%d, %d) for the map's (%d, %d)"
              % (scale, level, zoom, x, y, centre_x, centre_y))
        if zoom != str(level):
            failures.append("first start: stored level %s, not %s (the map's own scale %d)" % (zoom, level, scale))
        if abs(x - centre_x) > 1 or abs(y - centre_y) > 1:
            failures.append("first start: centre (%d, %d), not the map's middle (%d, %d)" % (x, y, centre_x, centre_y))
        # The second start finds its view showing the map and keeps it.
        again = start(args, root, work, "again", False)
        if not again:
            failures.append("second start: no screenshot")
        elif settings_value(root, "MapZoom") != zoom:
            failures.append("second start: the stored level went from %s to %s" % (zoom, settings_value(root, "MapZoom")))
        elif differing_pixels(first, again) > 4000:
            # The clock and the status icons may differ; the map does not.
            failures.append("second start: the frame differs from the first in %d pixels"
                            % differing_pixels(first, again))
    finally:
        if failures or args.keep:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
