#!/usr/bin/python3
"""The first frame of a fresh device root through the headless program: the stored view
(level 10 around the point 0, 0, far from every map) shows no map, so the view goes onto the sample
town (the only map of the default content) at the level at which the map's rectangle fits the
portrait screen around its middle: level 9, flat (the view's own answer for any rectangle is
checked corner by corner in the painter's tests). The stored centre is the middle of the map's
rectangle (header words 20-32, twice the map units). A second start of the same root keeps the
stored view: only a view that shows no map is moved.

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
# The level at which the sample town's rectangle fits the 480 x 800 screen around its middle;
# the default stored level is 10.
FIT_LEVEL = 9


def map_centre(path):
    """(centre x, centre y in map units) of an own map file's rectangle."""
    with open(path, "rb") as f:
        head = f.read(40)
    min_x2, min_y2, max_x2, max_y2 = struct.unpack_from("<4i", head, 20)
    return (min_x2 // 2 + max_x2 // 2) // 2, (min_y2 // 2 + max_y2 // 2) // 2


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
        centre_x, centre_y = map_centre(maps[0])
        zoom = settings_value(root, "MapZoom")
        x, y = int(settings_value(root, "MapXc")) // 2, int(settings_value(root, "MapYc")) // 2
        print("first start: stored level %s, tilt %s, centre (%d, %d) for the map's (%d, %d)"
              % (zoom, settings_value(root, "MapTilt"), x, y, centre_x, centre_y))
        if zoom != str(FIT_LEVEL):
            failures.append("first start: stored level %s, not %d (the town fitted)" % (zoom, FIT_LEVEL))
        if settings_value(root, "MapTilt") != "0":
            failures.append("first start: the view is tilted (%s)" % settings_value(root, "MapTilt"))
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
