#!/usr/bin/env python3
"""Draws a fixed set of 40 frames of a town with the render tool and, given a reference
folder, checks that every frame and label dump is byte for byte the same.

A change meant to make the drawing faster must not change what is drawn; this set is what
it is held to: both map kinds of the map frame benchmark's town (the IMG mkgmap made and our
own map the map writer made from the same OSM file), zooms 2, 4, 6, 8 and 10, flat and
tilted, day and night; each frame as a PNG and as its --dump-labels file. The benchmark's
own map is "mapwriter osm OWN town.osm levels=compiler"; its own-finest rows draw the map
written without the option, whose zoom 8 and 10 frames differ (the finest level drawn).

    frame_set.py TOOL IMG OWN OUT_DIR [--against REF_DIR] [--jobs N]

The exit status is 0 when every file was drawn (and, with --against, equals its reference),
1 otherwise; the differing files are listed.
"""

import argparse
import concurrent.futures
import filecmp
import os
import subprocess
import sys

CENTRE = (48.2, 11.6)
ZOOMS = (2, 4, 6, 8, 10)
# The render tool's tilt: 90 looks straight down.
TILTS = (90, 40)


def frames(maps):
    for kind, path in maps:
        for zoom in ZOOMS:
            for night in (False, True):
                for tilt in TILTS:
                    name = "%s-z%d-%s-%s" % (kind, zoom, "night" if night else "day",
                                             "flat" if tilt == 90 else "tilted")
                    yield name, path, zoom, night, tilt


def draw(tool, out_dir, frame):
    name, path, zoom, night, tilt = frame
    command = [tool, path, "--centre", "%f,%f" % CENTRE, "--zoom", str(zoom), "--tilt", str(tilt),
               "--out", os.path.join(out_dir, name + ".png"),
               "--dump-labels", os.path.join(out_dir, name + ".labels.json")]
    if night:
        command.append("--night")
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return name, result.returncode, result.stderr.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("img")
    parser.add_argument("own")
    parser.add_argument("out_dir")
    parser.add_argument("--against")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    jobs = list(frames((("img", args.img), ("own", args.own))))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name, status, error in pool.map(lambda f: draw(args.tool, args.out_dir, f), jobs):
            if status != 0:
                failed.append("%s: status %d %s" % (name, status, error))
    differing = []
    if args.against:
        for name, *_ in jobs:
            for suffix in (".png", ".labels.json"):
                mine = os.path.join(args.out_dir, name + suffix)
                theirs = os.path.join(args.against, name + suffix)
                if not os.path.exists(mine) or not os.path.exists(theirs) or \
                        not filecmp.cmp(mine, theirs, shallow=False):
                    differing.append(name + suffix)
    for line in failed:
        print("not drawn:", line)
    for name in differing:
        print("differs:", name)
    print("%d frames, %d not drawn, %d files differ" % (len(jobs), len(failed), len(differing)))
    return 0 if not failed and not differing else 1


if __name__ == "__main__":
    sys.exit(main())
