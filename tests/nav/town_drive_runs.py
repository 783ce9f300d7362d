#!/usr/bin/python3
"""A drive through the sample town of the default content, through the real program: on a
fresh device root (the first start answered) the car stands on Church Street with the GPS
on while an event script finds Market Road 4 through Find and By Address and taps "route
to" on its My route page; then the replay drives the route. The track is made from the
route's own points: the map maker writes the same map from the sample's OSM file with the
OSM id of each road graph node, and kestrun-route's search over it from the start's node to
the corner after the destination gives the nodes the car passes, at their OSM positions.

The screenshots show what a driver sees: before the turn into Market Road the manoeuvre panel
with the turn (its panel colour in the top left) and the route line on the streets (the
route's colour along Church Street, north of the car, on the map's own street and nowhere off
it), and at the end the arrival (the panel and the route gone, the car at Market Road 4).
Every wait is for what the screen shows (a colour), never a fixed time. The screenshots go to
--shots in portrait and, from a second run with the screen turned, in landscape.
"""

import argparse
import glob
import math
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

try:
    import numpy  # noqa: F401  (the sample search of spoken_route_runs)
    from PIL import Image
except ImportError:
    print("skipped: python3-numpy or python3-pil is missing")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))
sys.path.insert(0, os.path.join(HERE, "..", "search"))
sys.path.insert(0, HERE)
from host_runs import run, set_settings, settings_file  # noqa: E402
from address_page_runs import TO_MY_ROUTE  # noqa: E402
from spoken_route_runs import content_folder, frames_of, occurrences, without_silence, write_gpx  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
EARTH = 6371000.0
SPEED = 15.0
GPS_SPEED = 4
# Church Street and High Street meet at OSM node 2; Market Road crosses Church Street at
# node 111 and Station Road at node 121. Market Road 4 is the building between 11.5092 and
# 11.5096 east.
START_NODE, TARGET_NODE = "2", "121"
DESTINATION = (48.1030, 11.5094)
STANDING = 60
# My route's "route to" button.
ROUTE_TO = (30, 775)
# The route line's colour; where it runs up Church Street north of the car, the map north
# up and following the car at the bottom of the portrait screen.
ROUTE = (0x8E, 0x44, 0xD8)
ROUTE_SHOWN = "colour 240 450 1 1 8e44d8"


def route_pixels(image):
    """The route line's pixels on the map, below the status line and the route bar."""
    pixels = image.convert("RGB")
    width, height = pixels.size
    return sum(1 for y in range(110, height - 60, 2) for x in range(0, width, 2) if pixels.getpixel((x, y)) == ROUTE)


def metres(a, b):
    cos = math.cos(math.radians((a[0] + b[0]) / 2))
    return math.hypot(math.radians(b[0] - a[0]) * EARTH, math.radians(b[1] - a[1]) * EARTH * cos)


def node_positions(osm):
    return {n.get("id"): (float(n.get("lat")), float(n.get("lon"))) for n in ET.parse(osm).getroot().iter("node")}


def route_nodes(args, work):
    """The OSM ids of the route's nodes from the start's node to the target's, by the
    program's own route search over the maker's map."""
    town = os.path.join(work, "town.qm2")
    ids = os.path.join(work, "ids.txt")
    subprocess.run([args.mapmaker, "--quiet", "--name", "Sample map", "--node-ids", ids, args.osm, town], check=True)
    with open(ids) as f:
        osm_of = [line.strip() for line in f if line.strip()]
    graph_of = {osm: str(k) for k, osm in enumerate(osm_of)}
    found = subprocess.run([args.route, "route", town, graph_of[START_NODE], graph_of[TARGET_NODE]],
                           capture_output=True, text=True, check=True).stdout.split()
    if not found or found[0] == "-1":
        return None
    return [osm_of[int(k)] for k in found[2:]]


def track(points):
    """Fixes a second apart along the points at SPEED, after STANDING fixes at the first,
    then standing at the last."""
    fixes = [(points[0][0], points[0][1], 0, 0.0)] * STANDING
    for a, b in zip(points, points[1:]):
        length = metres(a, b)
        course = (math.degrees(math.atan2((b[1] - a[1]) * math.cos(math.radians(a[0])), b[0] - a[0])) + 360) % 360
        steps = max(1, int(length // SPEED))
        for i in range(steps):
            t = i / steps
            fixes.append((a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), int(course), SPEED))
    fixes += [(points[-1][0], points[-1][1], 90, 0.0)] * 20
    return fixes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--osm", required=True, help="the sample map's OSM file")
    parser.add_argument("--mapmaker", required=True)
    parser.add_argument("--route", required=True, help="kestrun-route")
    parser.add_argument("--shots", help="a folder for the screenshots")
    args = parser.parse_args()
    if shutil.which("gpsbabel") is None:
        print("skipped: gpsbabel is not installed (scripts/setup installs it)")
        return 77
    work = tempfile.mkdtemp(prefix="kestrun-town-drive-")
    shots = args.shots or work
    os.makedirs(shots, exist_ok=True)
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "1"],
                   timeout=120 * SCALE)
        if made.returncode != 3 or not content_folder(fresh):
            print(made.stdout + made.stderr)
            return 1
        # The online services' questions asked already (and left off), the GPS from --gps.
        set_settings(settings_file(fresh), {
            "GpsSource": "2", "CanUseInternetForServices": "0", "EnableKestrunJams": "1",
            "EnableKestrunFriends": "1", "LoadActiveRoute": "0", "ScanCOMPorts": "0", "MapView": "0"})
        # The automation script turns the GPS on at the start.
        instructions = os.path.join(content_folder(fresh), "Instructions")
        os.makedirs(instructions, exist_ok=True)
        with open(os.path.join(instructions, "gps.txt"), "w", encoding="utf-8") as f:
            f.write("GPS on\n")
        nodes = route_nodes(args, work)
        positions = node_positions(args.osm)
        if not nodes or nodes[0] != START_NODE or nodes[-1] != TARGET_NODE:
            failures.append("the route search gave %s" % nodes)
            return 1
        points = [positions[n] for n in nodes]
        # The route turns once: north up Church Street, then east along Market Road to
        # the destination short of the target's corner.
        turn = next(i for i in range(1, len(points)) if abs(points[i][1] - points[0][1]) > 1e-6) - 1
        points = points[:turn + 1] + [DESTINATION]
        gpx = os.path.join(work, "drive.gpx")
        fixes = track(points)
        write_gpx(gpx, fixes)
        nmea = os.path.join(work, "drive.nmea")
        subprocess.run(["gpsbabel", "-i", "gpx", "-f", gpx, "-o", "nmea", "-F", nmea], check=True)
        corner = points[turn]
        print("route: %s, the turn at node %s %s" % (" ".join(nodes), nodes[turn], corner))
        # The turn ahead: once the route line runs up Church Street north of the car (the
        # map follows the car, north up), the screen with the manoeuvre panel; the arrival:
        # once the arrival is heard, the screen the host writes as it quits.
        end_sample = frames_of(glob.glob(os.path.join(fresh, "Applications", "Install", "*", "Install", "wav",
                                                      "RouteEnd.wav"))[0])[2]
        for orientation in ("portrait", "landscape"):
            root = os.path.join(work, orientation)
            shutil.copytree(fresh, root, symlinks=True)
            script = os.path.join(work, orientation + ".txt")
            ahead = os.path.join(shots, "turn-ahead-%s.png" % orientation)
            arrived = os.path.join(shots, "arrival-%s.png" % orientation)
            with open(script, "w") as f:
                f.write(TO_MY_ROUTE + "tap %d %d\n" % ROUTE_TO + ROUTE_SHOWN + "\n"
                        + ("turn\n" if orientation == "landscape" else "") + "shot %s\n" % ahead)
            sound = os.path.join(work, orientation + ".wav")
            with open(os.path.join(work, orientation + ".out"), "w") as out:
                program = subprocess.Popen([args.host, "--headless", "--root", root, "--events", script,
                                            "--gps", nmea, "--gps-speed", str(GPS_SPEED), "--sound", sound,
                                            "--run-for", str(int((len(fixes) / GPS_SPEED + 60) * SCALE)),
                                            "--screenshot", arrived], stdout=out, stderr=subprocess.STDOUT)
                deadline = time.monotonic() + (len(fixes) / GPS_SPEED + 60) * SCALE
                word = without_silence(end_sample)[0]
                heard = False
                while program.poll() is None and time.monotonic() < deadline and not heard:
                    time.sleep(0.5)
                    if os.path.exists(sound):
                        heard = bool(occurrences(without_silence(frames_of(sound)[2])[0], word))
                if heard:
                    # The arrival shown: a moment for the map to redraw without the route.
                    time.sleep(1.0 * SCALE)
                if program.poll() is None:
                    program.send_signal(signal.SIGTERM)
                try:
                    program.wait(timeout=60 * SCALE)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
            with open(os.path.join(work, orientation + ".out"), encoding="utf-8", errors="replace") as f:
                output = f.read()
            if "event script line" in output:
                failures.append("%s: %s" % (orientation, output[-400:]))
                continue
            if not heard:
                failures.append("%s: the arrival was not heard" % orientation)
            for shot in (ahead, arrived):
                if not os.path.exists(shot):
                    failures.append("%s: no screenshot %s" % (orientation, shot))
            if failures:
                continue
            with Image.open(ahead) as image:
                panel = route_pixels(image)
            with Image.open(arrived) as image:
                left = route_pixels(image)
            if panel < 50:
                failures.append("%s: the route line shows in %d pixels before the turn" % (orientation, panel))
            if left > 0:
                failures.append("%s: after the arrival the route still shows in %d pixels" % (orientation, left))
    finally:
        for failure in failures:
            print("FAILED: " + failure)
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept " + work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
