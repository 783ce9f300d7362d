#!/usr/bin/python3
"""Lane guidance through the real program on a layered map: the map writer's "lanestreets"
form writes a small OSM file (a three-lane one-way approach from the south whose "turn:lanes"
lead left-and-through, through and right onto the roads west, north and east) as a layered
map. The headless host replays a drive up the approach at 36 km/h (GPX written here, turned
into NMEA by gpsbabel) that stops 100 m before the junction;
the program builds its atlas over the map, matches the fixes to the approach through it and
shows the junction's lanes without a route: left or straight, straight, right. The event
script waits until the lanes panel's plate is drawn, then until its progress bar has filled
to where the car stops (three quarters of the 400 m approach) and ends there, and the host's
screenshot at the quit is taken then. A second run drives the same fixes with a route to the
road east (planned by an automation script): the right lane is drawn as the route's. A third
drives it with the route on a landscape screen, where the panel sits at the bottom, centred
beside the menu button's room, with the route gauges in the left-hand column. The three runs
go at the same time, each on its own copy of the device root.

Asserted: each screenshot's lanes panel (the rectangle below) equals its reviewed golden
(compare -metric AE 0); the whole screen is kept beside it when it differs. Run with
--update to write the golden from this run (then view it).
Exit 77 (skipped) without gpsbabel or ImageMagick.
"""

import argparse
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import content_folder, differing_pixels, nmea_track, set_settings, settings_file  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
GOLDEN = "lanes-panel-portrait.png"
ROUTE_GOLDEN = "lanes-panel-route-portrait.png"
LANDSCAPE_ROUTE_GOLDEN = "lanes-panel-route-landscape.png"
LAT0, LON0 = 52.49640, 13.40000
JUNCTION_LAT = 52.50000
EARTH = 6371000.0
SPEED = 10.0
# The lanes panel (x, y) by screen size: three lanes of 48 pixels over its progress bar, in
# portrait centred above the bottom info bar, in landscape centred at the bottom beside the
# menu button's room.
SCREENS = {"portrait": ("480x800", (168, 626)), "landscape": ("800x480", (356, 362))}
PANEL_SIZE = (144, 74)
# Within the panel: a pixel of the plate, and one of the progress bar that fills only at the
# stop (75 %).
PLATE = (72, 2, "2B3A4C")
FILLED = (96, 68, "1C64C8")
# Where the bar ends at the stop, as the goldens show it: its rounded end's last pixel, and
# the empty bar right of it. Seconds after the stop the bar can run a few pixels further for
# a moment, so the shot waits for the bar to end here.
BAR_END = (100, 68, "1F66C8")
BAR_EMPTY = (101, 68, "E6EAEF")
# With a route the portrait route gauges (a 24-pixel title strip over a 48-pixel value) take
# the bottom row and the panel sits 16 pixels higher; in landscape they stand in the left-hand
# column and the panel keeps its place.
ROUTE_RISE = 16
# The route's destination: the end of the road east, so the right lane is the route's.
EAST_END = (52.50000, 13.40290)

OSM = """<?xml version="1.0"?>
<osm version="0.6" generator="hand-written">
  <node id="1" lat="52.4964000" lon="13.4000000"/>
  <node id="2" lat="52.5000000" lon="13.4000000"/>
  <node id="3" lat="52.5000000" lon="13.3970500"/>
  <node id="4" lat="52.5018000" lon="13.4000000"/>
  <node id="5" lat="52.5000000" lon="13.4029500"/>
  <way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="primary"/><tag k="oneway" v="yes"/>
    <tag k="name" v="Approach"/><tag k="lanes" v="3"/><tag k="turn:lanes" v="left;through|through|right"/></way>
  <way id="11"><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="oneway" v="yes"/></way>
  <way id="12"><nd ref="2"/><nd ref="4"/><tag k="highway" v="primary"/><tag k="oneway" v="yes"/><tag k="lanes" v="2"/></way>
  <way id="13"><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="oneway" v="yes"/></way>
</osm>
"""


def drive():
    """(lat, lon, course, speed m/s): one fix a second north along the approach up to 100 m
    before the junction, then standing there."""
    total = (JUNCTION_LAT - LAT0) * math.pi / 180 * EARTH
    fixes = []
    metres = 0.0
    while metres < total - 100:
        fixes.append((LAT0 + math.degrees(metres / EARTH), LON0, 0, SPEED))
        metres += SPEED
    last = LAT0 + math.degrees((total - 100) / EARTH)
    fixes += [(last, LON0, 0, 0.0)] * 60
    return fixes


def drive_up(args, root, work, nmea, fix_count, name, golden_name, orientation, rise):
    """One run of the drive on the orientation's screen; the lanes panel (rise pixels above
    its place without a route) against its golden. Answers the failures."""
    failures = []
    shot = os.path.join(work, name + ".png")
    events = os.path.join(work, name + "-events.txt")
    size, (x, y) = SCREENS[orientation]
    y -= rise

    def at(pixel):
        return (x + pixel[0], y + pixel[1], pixel[2])

    # A colour line waits 20 s at most (longer in slow builds) and the drive takes about
    # 30 s to the stop: each wait is repeated, and only the last one must succeed; then the
    # bar's end at the stop, each of whose lines must succeed.
    waits = [at(PLATE)] * 3 + [at(FILLED)] * 3 + [at(BAR_END), at(BAR_EMPTY)]
    with open(events, "w") as f:
        for wait in waits:
            f.write("colour %d %d 1 1 %s\n" % wait)
    command = [args.host, "--headless", "--size", size, "--root", root, "--gps", nmea, "--events", events,
               "--screenshot", shot]
    made = subprocess.run(command, capture_output=True, text=True, timeout=(fix_count + 120) * SCALE)
    print(made.stdout + made.stderr)
    if any("event script line %d:" % line in made.stderr for line in range(len(waits) - 2, len(waits) + 1)):
        failures.append("%s: the lanes panel did not show, or its progress stopped short of the stop" % name)
    if not os.path.exists(shot):
        return failures + ["%s: no screenshot" % name]
    w, h = PANEL_SIZE
    panel = os.path.join(work, name + "-panel.png")
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", panel], check=True)
    golden = os.path.join(GOLDENS, golden_name)
    if args.update:
        os.makedirs(GOLDENS, exist_ok=True)
        shutil.copyfile(panel, golden)
        print("golden written: " + golden)
        return failures
    differing = differing_pixels(panel, golden)
    if differing != 0:
        failures.append("%s: the lanes panel %s differs from %s in %d pixels (screen %s)"
                        % (name, panel, golden_name, differing, shot))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    for tool in ("gpsbabel", "compare", "convert"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (scripts/setup installs it)" % tool)
            return 77

    work = tempfile.mkdtemp(prefix="kestrun-lanes-")
    failures = []
    try:
        root = os.path.join(work, "root")
        made = subprocess.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                              capture_output=True, text=True, timeout=120 * SCALE)
        content = content_folder(root)
        if made.returncode != 3 or not content:
            print(made.stdout + made.stderr)
            return 1
        with open(os.path.join(work, "lanes.osm"), "w") as f:
            f.write(OSM)
        maps = os.path.join(content, "Maps")
        for old in os.listdir(maps):
            os.remove(os.path.join(maps, old))
        subprocess.run([args.mapwriter, "lanestreets", os.path.join(maps, "Lanes.qm2"),
                        os.path.join(work, "lanes.osm")], check=True)
        set_settings(settings_file(root), {
            # The online services' questions count as asked: their boxes would cover the map
            # screen, which then draws no new lanes until the quit.
            "GpsSource": "2", "CanUseInternetForServices": "0", "EnableKestrunJams": "1",
            "EnableKestrunFriends": "1", "LoadActiveRoute": "0", "ShowLanesGauge": "1",
            # The car moves only with the fixes: extrapolated between them, its place (and
            # so the progress bar) would depend on how late the quit's screenshot comes.
            "GpsEnableExtrapolation": "0",
            # The screenshot is the frame the script's last wait found: an exit question
            # would replace it by its own frame, drawn however late a loaded run asks it.
            "QuitPromptDontAsk": "1"})

        fixes = drive()
        nmea = nmea_track(work, "drive", fixes)
        # Without a route every lane shows its arrows alike; with a route to the road east
        # the right lane is drawn as the route's. The three drives mostly wait for their
        # fixes: they run at the same time, each on a copy of the root (the route runs'
        # copies with the automation script that plans the route).
        runs = (("plain", GOLDEN, "portrait", 0), ("route", ROUTE_GOLDEN, "portrait", ROUTE_RISE),
                ("route-landscape", LANDSCAPE_ROUTE_GOLDEN, "landscape", 0))
        roots = {}
        for name, _, _, _ in runs:
            roots[name] = os.path.join(work, name + "-root")
            shutil.copytree(root, roots[name], symlinks=True)
            if name != "plain":
                instructions = os.path.join(content_folder(roots[name]), "Instructions")
                os.makedirs(instructions, exist_ok=True)
                with open(os.path.join(instructions, "route.txt"), "w", encoding="utf-8") as f:
                    f.write("routeStart %.5f, %.5f\nrouteGoTo %.5f, %.5f\n" % ((LAT0, LON0) + EAST_END))
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            found = list(pool.map(lambda run: drive_up(args, roots[run[0]], work, nmea, len(fixes), *run), runs))
        for run_failures in found:
            failures += run_failures
    finally:
        if failures or args.keep:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
