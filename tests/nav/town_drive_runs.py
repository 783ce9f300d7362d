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
A second drive at the same time goes on north at the turn and stands short of Lake Road:
"RouteOut" is heard within LATE s of the car being OFF_ROUTE m past the corner (or right
after the prompt playing then), "RouteCalculated" of the new route within NEW_ROUTE s after
it (a new route that comes while the leaving still waits behind a prompt replaces it in the
voice queue, and is then due when the leaving was), and the screen then shows the new
route on the streets (north to Lake Road, the route search's way from there). The screen
waits are for what the screen shows (a colour), the end of each drive for what is heard,
never a fixed time. The screenshots (turn-ahead-,
recalculation-, arrival-) go to --shots in portrait and, from runs with the screen turned,
in landscape; goldens/town-drive holds reviewed ones to compare by eye (the status bar's clock
keeps them from being compared by pixels).
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import threading
import tempfile
import xml.etree.ElementTree as ET

try:
    from PIL import Image
except ImportError:
    print("skipped: python3-pil is missing")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))
sys.path.insert(0, os.path.join(HERE, "..", "search"))
sys.path.insert(0, HERE)
from host_runs import (Listener, content_folder, drive_until_heard, frames_of, heard_prompts,  # noqa: E402
                       install_wav_folder, nmea_track, occurrences, run, samples_of, set_settings, settings_file,
                       without_silence)
from address_page_runs import TO_MY_ROUTE  # noqa: E402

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
# The second drive leaves the route at the turn: it goes on north towards Lake Road (node
# 112), stands LEFT_FRACTION of the way there from the start for RECALC_STANDING fixes,
# then follows the new route. The leaving is to be told within LATE s of the car being OFF_ROUTE m past the
# corner, the new route within NEW_ROUTE s after that.
LEFT_TO = "112"
LEFT_FRACTION = 0.6
RECALC_STANDING = 40
OFF_ROUTE = 30
LATE = 2.0
NEW_ROUTE = 5.0
EVENTS = ("GPSConnected", "GPSPoor", "GPSMissing", "RouteOut", "RouteCalculated", "RouteViaPoint", "RouteEnd")
# My route's "route to" button.
ROUTE_TO = (30, 775)
# The route line's colour; where it runs up Church Street north of the car, the map north
# up and following the car at the bottom of the portrait screen.
ROUTE = (0x8E, 0x44, 0xD8)
ROUTE_SHOWN = "colour 240 450 1 1 8e44d8"
# The manoeuvre panel's junction picture (the turn's arrow in its colour) in the top left,
# under the route bar in portrait and beside it in landscape: the rectangle (x0, y0, x1, y1)
# of the plate's picture rows above its distance line, by orientation.
TURN_ARROW = (0x1C, 0x64, 0xC8)
PANEL = {"portrait": (0, 106, 116, 172), "landscape": (0, 58, 116, 124)}


def panel_arrow_pixels(image, orientation):
    return sum(1 for p in image.convert("RGB").crop(PANEL[orientation]).getdata() if p == TURN_ARROW)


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


def route_nodes(args, work, start, target):
    """The OSM ids of the route's nodes from the start's node to the target's, by the
    program's own route search over the maker's map."""
    town = os.path.join(work, "town.qm2")
    ids = os.path.join(work, "ids.txt")
    if not os.path.exists(town):
        subprocess.run([args.mapmaker, "--quiet", "--name", "Sample map", "--node-ids", ids, args.osm, town],
                       check=True)
    with open(ids) as f:
        osm_of = [line.strip() for line in f if line.strip()]
    graph_of = {osm: str(k) for k, osm in enumerate(osm_of)}
    found = subprocess.run([args.route, "route", town, graph_of[start], graph_of[target]],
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


def leaving_track(points, positions, nodes_on):
    """The drive that leaves the route at its turn: up Church Street past the corner to
    LEFT_AT, standing there until the new route is in (RECALC_STANDING fixes), then along
    the nodes_on (the new route's nodes from the next junction) and the last leg to the
    destination."""
    ahead = track([points[0], positions[LEFT_TO]])
    left = metres(points[0], positions[LEFT_TO])
    stop = next(i for i, f in enumerate(ahead) if f[3] > 0 and metres(points[0], f[:2]) >= left * LEFT_FRACTION)
    fixes = ahead[:stop]
    here = fixes[-1][:2]
    fixes += [(here[0], here[1], 0, 0.0)] * RECALC_STANDING
    rest = track([here] + [positions[n] for n in nodes_on] + [DESTINATION])[STANDING:]
    return fixes + rest, stop


def drive_once(args, root, work, name, orientation, nmea, fix_count, listen_for, stop_after):
    """One run of the host on root: the event script finds Market Road 4 and routes to it,
    waits for the route line and takes the turn-ahead shot; the replay drives; the sound is
    listened to until the samples named by stop_after were heard in that order, and the
    screen at that moment is the host's screenshot. Answers (prompts heard, the host's
    output, the two screenshots)."""
    script = os.path.join(work, name + ".txt")
    ahead = os.path.join(work, name + "-ahead.png")
    shot = os.path.join(work, name + "-end.png")
    with open(script, "w") as f:
        f.write(TO_MY_ROUTE + "tap %d %d\n" % ROUTE_TO + ROUTE_SHOWN + "\n"
                # After a turn the first landscape frame ends the change wait (a new size is a
                # change): the shot's still screen could otherwise come before it.
                + ("turn\nchange 0 0 400 40\n" if orientation == "landscape" else "") + "shot %s\n" % ahead)
    sound = os.path.join(work, name + ".wav")
    rate, samples = listen_for
    listener = Listener(sound)
    words = [without_silence(samples[n])[0] for n in stop_after]

    def done():
        heard, at = listener.look(), 0
        for word in words:
            found = [i for i in occurrences(heard, word) if i >= at]
            if not found:
                return False
            at = found[0] + 1
        return True

    log = os.path.join(work, name + ".out")
    drive_until_heard([args.host, "--headless", "--root", root, "--events", script, "--gps", nmea,
                       "--gps-speed", str(GPS_SPEED), "--sound", sound,
                       "--run-for", str(int((fix_count / GPS_SPEED + 60) * SCALE)), "--screenshot", shot],
                      sound, samples["GPSConnected"], fix_count / GPS_SPEED + 60, log, SCALE, until=done)
    prompts = heard_prompts(frames_of(sound)[2], samples, rate, EVENTS) if os.path.exists(sound) else []
    with open(log, encoding="utf-8", errors="replace") as f:
        output = f.read()
    return prompts, output, ahead, shot


def told(prompts, *names):
    """Whether the event prompts were heard in this order (others between them)."""
    heard = [n[0] for _, _, n in prompts if len(n) == 1]
    at = 0
    for name in names:
        if name not in heard[at:]:
            return False
        at = heard.index(name, at) + 1
    return True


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
        positions = node_positions(args.osm)
        nodes = route_nodes(args, work, START_NODE, TARGET_NODE)
        if not nodes or nodes[0] != START_NODE or nodes[-1] != TARGET_NODE:
            failures.append("the route search gave %s" % nodes)
            return 1
        points = [positions[n] for n in nodes]
        # The route turns once: north up Church Street, then east along Market Road to
        # the destination short of the target's corner.
        turn = next(i for i in range(1, len(points)) if abs(points[i][1] - points[0][1]) > 1e-6) - 1
        points = points[:turn + 1] + [DESTINATION]
        fixes = track(points)
        nmea = nmea_track(work, "drive", fixes)
        # The drive that goes on north at the turn; from the next junction on the new route
        # as the route search gives it.
        on = route_nodes(args, work, LEFT_TO, TARGET_NODE)
        if not on or on[0] != LEFT_TO:
            failures.append("the route search from the junction gave %s" % on)
            return 1
        on = on[:next(i for i, n in enumerate(on) if positions[n][0] == DESTINATION[0]) + 1]
        leaving, left_fix = leaving_track(points, positions, on)
        leaving_nmea = nmea_track(work, "leaving", leaving)
        corner = points[turn]
        print("route: %s, the turn at node %s %s; after leaving it: %s" % (" ".join(nodes), nodes[turn], corner,
                                                                           " ".join(on)))
        listen_for = samples_of(install_wav_folder(fresh))
        arrived = ("RouteEnd",)
        recalculated = ("RouteOut", "RouteCalculated")
        for orientation in ("portrait", "landscape"):
            runs = {}
            # The two drives at once: each only waits for its fixes.
            for kind, track_file, count, stop_when in (("arrival", nmea, len(fixes), arrived),
                                                        ("recalculation", leaving_nmea, len(leaving), recalculated)):
                root = os.path.join(work, kind + "-" + orientation)
                shutil.copytree(fresh, root, symlinks=True)
                runs[kind] = (root, track_file, count, stop_when)
            results = {}
            threads = [threading.Thread(target=lambda k=k, r=r: results.__setitem__(
                k, drive_once(args, r[0], work, k + "-" + orientation, orientation, r[1], r[2], listen_for, r[3])))
                for k, r in runs.items()]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            for kind, (prompts, output, ahead, end) in results.items():
                label = "%s %s" % (orientation, kind)
                print("%s heard: %s" % (label, "; ".join("%.1f %s" % (t, " ".join(n)) for t, _, n in prompts)))
                if "event script line" in output:
                    failures.append("%s: %s" % (label, output[-400:]))
                    continue
                for shot in (ahead, end):
                    if not os.path.exists(shot):
                        failures.append("%s: no screenshot %s" % (label, shot))
                if failures:
                    continue
                with Image.open(ahead) as image:
                    if route_pixels(image) < 50:
                        failures.append("%s: the route line shows in %d pixels before the turn"
                                        % (label, route_pixels(image)))
                    # The turn's picture, not a sliver of it.
                    if panel_arrow_pixels(image, orientation) < 400:
                        failures.append("%s: the manoeuvre panel shows the turn in %d pixels"
                                        % (label, panel_arrow_pixels(image, orientation)))
                with Image.open(end) as image:
                    shown = route_pixels(image)
                if kind == "arrival":
                    shutil.copyfile(ahead, os.path.join(shots, "turn-ahead-%s.png" % orientation))
                    shutil.copyfile(end, os.path.join(shots, "arrival-%s.png" % orientation))
                    if not told(prompts, *arrived):
                        failures.append("%s: the arrival was not heard" % label)
                    elif shown > 0:
                        failures.append("%s: after the arrival the route still shows in %d pixels" % (label, shown))
                    continue
                shutil.copyfile(end, os.path.join(shots, "recalculation-%s.png" % orientation))
                failures += check_recalculation(label, prompts, leaving, left_fix, corner, shown)
    finally:
        for failure in failures:
            print("FAILED: " + failure)
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept " + work)
    return 1 if failures else 0


def check_recalculation(label, prompts, fixes, left_fix, corner, shown):
    """Leaving the route at the corner is told at once and a new route comes after it: "RouteOut"
    starts no later than LATE fixes after the car is OFF_ROUTE m past the corner (or as soon
    as the prompt playing then ends), "RouteCalculated" within NEW_ROUTE s after it; the
    screen then shows the new route."""
    failures = []
    t0 = next(t for t, _, n in prompts if n == ["GPSConnected"])
    if told(prompts, "RouteCalculated", "RouteOut", "RouteCalculated"):
        out = next(p for p in prompts if p[2] == ["RouteOut"])
        new = next(p for p in prompts if p[2] == ["RouteCalculated"] and p[0] > out[0])
    elif told(prompts, "RouteCalculated", "RouteCalculated"):
        # A route prompt still waiting in the voice queue is replaced by the next one: when
        # the new route is in before the turn's prompt has ended, the leaving is never said
        # and the new route is what tells it, under the same deadline.
        out = new = [p for p in prompts if p[2] == ["RouteCalculated"]][1]
        print("%s: the new route replaced the leaving in the voice queue" % label)
    else:
        return ["%s: the route, its leaving and the new route were not told in order: %s"
                % (label, " ".join(n[0] for _, _, n in prompts if len(n) == 1))]
    past = next(i for i, f in enumerate(fixes) if f[0] > corner[0] and metres(corner, f[:2]) >= OFF_ROUTE)
    due = t0 + past / GPS_SPEED
    before = [end for start, end, _ in prompts if start < out[0]]
    latest = max(due, before[-1] if before else due) + LATE * max(1.0, SCALE)
    print("%s: the car %d m past the corner at %.1f s, the leaving told at %.1f-%.1f s, the new route at %.1f s"
          % (label, OFF_ROUTE, due, out[0], out[1], new[0]))
    if out[0] > latest:
        failures.append("%s: the leaving told at %.1f s, due by %.1f s (%d m past the corner at %.1f s)"
                        % (label, out[0], latest, OFF_ROUTE, due))
    at_corner = next(i for i, f in enumerate(fixes) if f[0] > corner[0])
    if out[0] < t0 + at_corner / GPS_SPEED - 1.0:
        failures.append("%s: the leaving told at %.1f s, before the car left the route" % (label, out[0]))
    if new[0] - out[1] > NEW_ROUTE * max(1.0, SCALE):
        failures.append("%s: the new route came %.1f s after the leaving was told" % (label, new[0] - out[1]))
    if shown < 50:
        failures.append("%s: the new route shows in %d pixels" % (label, shown))
    return failures


if __name__ == "__main__":
    sys.exit(main())
