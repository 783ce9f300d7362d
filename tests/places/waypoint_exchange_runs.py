#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root without waypoints, with a
GPX file that gpsbabel makes in the waypoints folder: Home 150 m east of the map's centre,
Old Home 746 m north and Work 1 km west. From the map's menu, Find and Waypoints open the
empty waypoints screen; its "Import" opens the open dialog in the waypoints folder, a tap on
the file imports it ("3 waypoint(s) are imported."), and the screen lists the three nearest
first. Typing "h" on the keyboard leaves Home and Old Home: the host's screenshot equals a
reviewed golden (ImageMagick compare -metric AE 0, the blinking caret left out). "Export"
then writes them through the save dialog as a Garmin database, which gpsbabel reads back with
the same names and places (1e-5 degrees: the GPX reader takes single-precision degrees), and
the imported waypoints are in the program's waypoint file. The scripts wait on the screen.
"""

import argparse
import csv
import glob
import io
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
from waypoints_screen_runs import CARET, TO_SCREEN, TWO_ROWS, settings_value  # noqa: E402

GOLDENS = os.path.join(HERE, "goldens")
MAP_UNIT_DEGREES = 1.6763806343078613e-7
KEYBOARD = "change 8 440 464 80"
# The screen's "Import" and "Export" soft buttons, the first row of the file browser, the
# notice's OK and the browser's Ok.
IMPORT = (390, 768)
EXPORT = (273, 768)
FIRST_FILE_ROW = (240, 168)
NOTICE_OK = (240, 441)
BROWSER_OK = (452, 21)


def tap(point, wait):
    return "tap %d %d\n%s\n" % (point[0], point[1], wait)


IMPORTED = (TO_SCREEN + tap(IMPORT, "change 130 4 205 36") + tap(FIRST_FILE_ROW, "change 0 0 480 800") +
            tap(NOTICE_OK, "change 0 0 480 800"))
FILTERED = (IMPORTED + "tap 431 83\n" + KEYBOARD + "\ncolour 66 470 1 1 ffffff\ncolour 30 470 1 1 c1c1c1\n" +
            "tap 286 575\n" + KEYBOARD + "\n" + TWO_ROWS + "\n")
EXPORTED = IMPORTED + tap(EXPORT, "change 130 4 205 36") + tap(BROWSER_OK, "change 0 0 480 800")


def places(root):
    """Name, latitude and longitude around the map's centre (the settings count twice the map
    units)."""
    x = int(settings_value(root, "MapXc")) // 2
    y = int(settings_value(root, "MapYc")) // 2
    return [("Home", y, x + 12000, "Garden gate"), ("Old Home", y + 40000, x, ""), ("Work", y, x - 80000, "Office")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    for tool in ("compare", "convert", "gpsbabel"):
        if not shutil.which(tool):
            print(tool + " is missing")
            return 77

    work = tempfile.mkdtemp(prefix="kestrun-waypoint-exchange-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or settings_value(fresh, "MapXc") is None:
            print(made.stdout + made.stderr)
            return 1
        expected = [(name, y * MAP_UNIT_DEGREES, x * MAP_UNIT_DEGREES) for name, y, x, _ in places(fresh)]
        points = os.path.join(work, "points.csv")
        with open(points, "w") as f:
            f.write("name,lat,lon,desc\n")
            for (name, lat, lon), (_, _, _, desc) in zip(expected, places(fresh)):
                f.write("%s,%.9f,%.9f,%s\n" % (name, lat, lon, desc))
        made_gpx = os.path.join(work, "places.gpx")
        made = run(["gpsbabel", "-i", "unicsv,utc=0", "-f", points, "-o", "gpx", "-F", made_gpx])
        if made.returncode != 0:
            print(made.stdout + made.stderr)
            return 1

        def headless(name, events_text):
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            data = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore"))[0]
            folder = os.path.join(data, "KestrunContent", "Waypoints")
            os.makedirs(folder, exist_ok=True)
            shutil.copy(made_gpx, os.path.join(folder, "Places.gpx"))
            events = os.path.join(work, name + ".txt")
            with open(events, "w") as f:
                f.write(events_text)
            shot = os.path.join(work, name + ".png")
            made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot],
                       timeout=300)
            output = made.stdout + made.stderr
            if made.returncode != 3 or "did not" in output:
                failures.append("%s: exit %d %s" % (name, made.returncode, output[-400:]))
                return None, None, None
            if "3 waypoint(s) are imported." not in output:
                failures.append("%s: no count notice in %s" % (name, output[-400:]))
            return root, folder, shot

        _, _, shot = headless("filtered", FILTERED)
        if shot:
            golden = "waypoints-imported-filtered-portrait.png"
            masked = []
            for picture in (shot, os.path.join(GOLDENS, golden)):
                masked.append(os.path.join(work, "filtered-masked-%d.png" % len(masked)))
                run(["convert", picture, "-fill", "black", "-draw", CARET, masked[-1]])
            differing = differing_pixels(masked[0], masked[1])
            if differing != 0:
                failures.append("filtered: the screenshot %s differs from %s in %d pixels" % (shot, golden, differing))

        root, folder, _ = headless("exported", EXPORTED)
        if root:
            exported = os.path.join(folder, "Exported Waypoints.gdb")
            made = run(["gpsbabel", "-i", "gdb", "-f", exported, "-o", "unicsv,utc=0", "-F", "-"])
            rows = {row["Name"]: row for row in csv.DictReader(io.StringIO(made.stdout))}
            if sorted(rows) != sorted(name for name, _, _ in expected):
                failures.append("exported: gpsbabel reads %s %s" % (sorted(rows), made.stderr))
            for name, lat, lon in expected:
                row = rows.get(name)
                if row and (abs(float(row["Latitude"]) - lat) > 1e-5 or abs(float(row["Longitude"]) - lon) > 1e-5):
                    failures.append("exported: %s is at %s, %s" % (name, row["Latitude"], row["Longitude"]))
            stored = glob.glob(os.path.join(root, "**", "DataWpts.02.bin"), recursive=True)
            if not stored:
                failures.append("exported: the imported waypoints were not saved")
            else:
                with open(stored[0], "rb") as f:
                    body = f.read()
                for name, _, _ in expected:
                    if name.encode("utf-16-le") not in body:
                        failures.append("exported: the waypoint file lacks %s" % name)
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
