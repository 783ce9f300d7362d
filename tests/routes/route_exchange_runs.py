#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts,
with a route GPX that gpsbabel makes from three places of the sample map in the routes
folder:

- the main menu's Route menu, "Import": the open dialog starts in the routes folder, a tap on
  the file's row opens the import dialog (one unnamed item, "Track 000", and "Reverse"),
  whose screenshot equals a reviewed golden (compare -metric AE 0);
- the same, then Ok: the route file the run leaves holds the imported route;
- then the route menu's "Export": the save dialog proposes "Exported Routes" as a Garmin
  database in the routes folder (screenshot against a reviewed golden), and its Ok writes
  the file, which gpsbabel reads back as a route from the first place to the last (1e-5
  degrees); the settings remember the routes folder for the purpose.

Every run must end as asked (exit 3). Each step waits on the screen, never for a fixed time: a
tap goes once a colour that only the screen it is meant for shows there is drawn, and a
wait that timed out fails the run.
"""

import argparse
import csv
import glob
import io
import os
import shutil
import sys
import tempfile

from route_page_runs import QUESTION_SHOWN, ROUTE_MENU_SHOWN, route_point_count, settings_file  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import MAP_SHOWN, MENU_SHOWN, differing_pixels, run  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
# The menu button, the main menu's "Route", the route menu's "Import" and "Export", the
# first row of the file browser, the Ok of the title bar, and the internet question's
# "Forbid" that the route on the map asks.
MENU = (27, 772)
ROUTE_ITEM = (240, 170)
IMPORT = (85, 665)
EXPORT = (395, 478)
FIRST_FILE_ROW = (240, 168)
OK = (452, 21)
FORBID = (100, 492)
PLACES = [("Westgate", 48.1010, 11.5000), ("Mill", 48.1080, 11.5100), ("Eastbrook", 48.1001, 11.5199)]


# The open dialog's icon of the route file, the import dialog's "Reverse" box and the save
# dialog's "Folder is empty." (what the route menu, the map and the question show are the
# route page runs').
OPEN_SHOWN = "colour 36 156 1 1 1861c7"
IMPORT_SHOWN = "colour 424 118 2 4 adb7c3"
SAVE_SHOWN = "colour 15 463 7 2 1b222b"


def step(point, *shown):
    """A tap, then the waits for what it opens."""
    return ["tap %d %d" % point] + list(shown)


def script(*parts):
    lines = [MAP_SHOWN]
    for part in parts:
        lines += part
    return "\n".join(lines) + "\n"


def routes_folder(root):
    data = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore"))[0]
    return os.path.join(data, "KestrunContent", "Routes")


ROUTE_MENU = step(MENU, MENU_SHOWN) + step(ROUTE_ITEM, ROUTE_MENU_SHOWN)
OPEN_IMPORT = ROUTE_MENU + step(IMPORT, OPEN_SHOWN) + step(FIRST_FILE_ROW, IMPORT_SHOWN)
# The imported route asks about the internet, as a route planned on the map does.
IMPORTED = OPEN_IMPORT + step(OK, "await", QUESTION_SHOWN) + step(FORBID, MAP_SHOWN)
OPEN_EXPORT = IMPORTED + ROUTE_MENU + step(EXPORT, SAVE_SHOWN)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    for tool in ("compare", "gpsbabel"):
        if not shutil.which(tool):
            print(tool + " is missing")
            return 77

    work = tempfile.mkdtemp(prefix="kestrun-route-exchange-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(fresh):
            print(made.stdout + made.stderr)
            return 1
        points = os.path.join(work, "points.csv")
        with open(points, "w") as f:
            f.write("name,lat,lon\n" + "".join("%s,%.4f,%.4f\n" % p for p in PLACES))
        route_gpx = os.path.join(work, "route.gpx")
        made = run(["gpsbabel", "-i", "unicsv,utc=0", "-f", points, "-x", "transform,rte=wpt,del", "-o", "gpx",
                    "-F", route_gpx])
        if made.returncode != 0:
            print(made.stdout + made.stderr)
            return 1

        def headless(name, events, screenshot):
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            os.makedirs(routes_folder(root), exist_ok=True)
            shutil.copy(route_gpx, os.path.join(routes_folder(root), "Trip.gpx"))
            events_file = os.path.join(work, name + ".txt")
            with open(events_file, "w") as f:
                f.write(events)
            shot = os.path.join(work, name + ".png")
            command = [args.host, "--headless", "--root", root, "--events", events_file]
            if screenshot:
                command += ["--screenshot", shot]
            made = run(command, timeout=300, env=dict(os.environ, TZ="UTC"))
            # The host goes on after a wait that timed out: the tap after it may have missed.
            timed_out = [line for line in made.stderr.splitlines() if "event script line" in line]
            if made.returncode != 3 or timed_out:
                failures.append("%s: exit %d %s" % (name, made.returncode, (made.stdout + made.stderr)[-400:]))
                return None, None
            return root, shot

        for name, events, golden in [("import-dialog", OPEN_IMPORT, "route-import-dialog.png"),
                                     ("export-dialog", OPEN_EXPORT, "route-export-dialog.png")]:
            _, shot = headless(name, script(events), True)
            if shot:
                differing = differing_pixels(shot, os.path.join(GOLDENS, golden))
                if differing != 0:
                    failures.append("%s: the screenshot %s differs from %s in %d pixels" % (name, shot, golden,
                                                                                           differing))

        root, _ = headless("import", script(IMPORTED), False)
        if root and not route_point_count(root):
            failures.append("import: the route file holds %s points" % route_point_count(root))

        root, _ = headless("export", script(OPEN_EXPORT + step(OK, MAP_SHOWN)), False)
        if root:
            exported = os.path.join(routes_folder(root), "Exported Routes.gdb")
            if not os.path.exists(exported):
                failures.append("export: no %s" % exported)
            else:
                made = run(["gpsbabel", "-r", "-i", "gdb", "-f", exported, "-o", "unicsv,utc=0", "-F", "-"])
                rows = list(csv.DictReader(io.StringIO(made.stdout)))
                if len(rows) < 2:
                    failures.append("export: gpsbabel reads %d route points: %s" % (len(rows), made.stderr))
                else:
                    for row, (place, lat, lon) in ((rows[0], PLACES[0]), (rows[-1], PLACES[-1])):
                        if abs(float(row["Latitude"]) - lat) > 1e-5 or abs(float(row["Longitude"]) - lon) > 1e-5:
                            failures.append("export: %s is at %s, %s" % (place, row["Latitude"], row["Longitude"]))
            with open(settings_file(root), encoding="utf-8", errors="replace") as f:
                remembered = [line.strip() for line in f if line.startswith("BrowserPaths")]
            if not any("[RteExportFormat]" in line and line.endswith("KestrunContent\\Routes") for line in remembered):
                failures.append("export: BrowserPaths is %r" % remembered)
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
