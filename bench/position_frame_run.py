#!/usr/bin/python3
"""Position to presented frame through the real program: a fresh device root, a route
through the sample town planned by an automation script with the real navigation session,
and a GPX track along it that the headless host replays (--gps) while its --latency-log
notes, for every position handed to IGPSEvents::positionChanged on the host's location
thread, the milliseconds to the next frame presented. Prints the median, the 90th
percentile and the count. The in-process twin, a fix through the map screen's position
update to the painted frame against the same frame painted without a new fix, is
bench_map_follow's PositionFrame/{ours,nofix}.

usage: position_frame_run.py --host build/bin/kestrun --content build/content [--speed N]
Run it on an idle core: taskset -c 7 python3 bench/position_frame_run.py ...
"""

import argparse
import glob
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

START = (48.1000, 11.5000)
END = (48.1120, 11.5200)
ROUTE = """routeStart %.4f, %.4f
routeGoTo %.4f, %.4f
""" % (START + END)
# The route is planned once the program has started; the first positions of the replay
# come before it and are left out.
SKIPPED_SECONDS = 6.0


def settings_file(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "Software", "*", "*",
                                   "settings.001.ini"))
    return found[0] if found else None


def content_folder(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "KestrunContent"))
    return found[0] if found else None


def set_settings(path, values):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    seen = set()
    for i, line in enumerate(lines):
        name = line.partition("=")[0].strip()
        if name in values:
            lines[i] = "%s = %s" % (name, values[name])
            seen.add(name)
    lines += ["%s = %s" % (name, value) for name, value in values.items() if name not in seen]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def track(path, seconds, speed_kmh=50.0):
    """A GPX track from START to END at the speed, one point a second, after a still start."""
    lat0, lon0 = START
    lat1, lon1 = END
    metres = math.hypot((lat1 - lat0) * 111320.0, (lon1 - lon0) * 111320.0 * math.cos(math.radians(lat0)))
    step = speed_kmh / 3.6
    points = []
    for i in range(int(seconds)):
        f = min(1.0, max(0.0, (i - SKIPPED_SECONDS) * step / metres))
        points.append((lat0 + (lat1 - lat0) * f, lon0 + (lon1 - lon0) * f, i))
    with open(path, "w") as out:
        out.write('<?xml version="1.0"?>\n<gpx version="1.1" creator="bench"><trk><trkseg>\n')
        for lat, lon, i in points:
            stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1781000000 + i))
            out.write('<trkpt lat="%.7f" lon="%.7f"><ele>520</ele><time>%s</time><sat>8</sat><hdop>1.0</hdop>'
                      '<fix>3d</fix></trkpt>\n' % (lat, lon, stamp))
        out.write("</trkseg></trk></gpx>\n")


def summary(values):
    values = sorted(values)
    if not values:
        return "none"
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return "median %.2f ms, p90 %.2f ms, %d frames" % (statistics.median(values), p90, len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--keep", help="a folder that keeps the run's files")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="kestrun-position-frame-")
    os.makedirs(work, exist_ok=True)
    try:
        root = os.path.join(work, "root")
        shutil.rmtree(root, ignore_errors=True)
        made = subprocess.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                              capture_output=True, text=True, timeout=120)
        if not settings_file(root):
            print(made.stdout + made.stderr)
            return 1
        # No online services (nothing asks), the host's location service as the GPS, the map
        # turned north up.
        set_settings(settings_file(root), {"CanUseInternetForServices": "0", "GpsSource": "2", "MapOrientation": "0"})
        instructions = os.path.join(content_folder(root), "Instructions")
        os.makedirs(instructions, exist_ok=True)
        with open(os.path.join(instructions, "route.txt"), "w") as f:
            f.write(ROUTE)
        gpx = os.path.join(work, "track.gpx")
        track(gpx, args.seconds)
        log = os.path.join(work, "latency.txt")
        shot = os.path.join(work, "last.png")
        made = subprocess.run([args.host, "--headless", "--size", "480x800", "--root", root, "--gps", gpx,
                               "--latency-log", log, "--run-for", str(int(args.seconds)),
                               "--screenshot", shot], capture_output=True, text=True, timeout=args.seconds * 4 + 60)
        if made.returncode != 3:
            print("the program ended with %d:\n%s%s" % (made.returncode, made.stdout, made.stderr))
            return 1
        kinds = {}
        with open(log) as f:
            for line in f:
                if line.startswith("#"):
                    continue
                kind, _, ms = line.partition(" ")
                kinds.setdefault(kind, []).append(float(ms))
        # One position a second: the first ones came before the route.
        positions = kinds.get("position", [])[int(SKIPPED_SECONDS):]
        print("position -> presented frame: " + summary(positions))
        return 0 if positions else 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
