#!/usr/bin/python3
"""A headless run of the program on a fresh root with a route through the sample town (the
content's instruction script) and the GPS on, in portrait (the manoeuvre panel and the
speed gauge over the map) and in landscape (the speed gauge over the time-left, distance
and arrival gauges): the fit log (the host's --fit-log) holds no value, unit or title of
the map's gauges cut at its box's sides or taller than its box, and the three route
gauges show in landscape (their pictures' column differs from the same run without a
route). KESTRUN_ROUTE_GAUGES_SHOTS=DIR keeps the screenshots there.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, run, set_settings, settings_file  # noqa: E402

# Church Street to Lake Road, in the sample town.
START, END = (48.1032, 11.5040), (48.1060, 11.5110)
# The left-hand column of the landscape layout, below the status bar.
COLUMN = "120x380+0+60"


def content_folder(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "KestrunContent"))
    return found[0] if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrun-route-gauges-")
    keep = os.environ.get("KESTRUN_ROUTE_GAUGES_SHOTS")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "1"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(fresh) or not content_folder(fresh):
            print(made.stdout + made.stderr)
            return 1
        set_settings(settings_file(fresh), {
            "CanUseInternetForServices": "0", "EnableKestrunJams": "0", "EnableKestrunFriends": "0",
            "LoadActiveRoute": "0", "ScanCOMPorts": "0", "MapOrientation": "0"})
        shots = {}
        for name, routed in (("plain", False), ("route", True)):
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            if routed:
                instructions = os.path.join(content_folder(root), "Instructions")
                os.makedirs(instructions, exist_ok=True)
                with open(os.path.join(instructions, "route.txt"), "w", encoding="utf-8") as f:
                    f.write("routeStart %.4f, %.4f\nrouteGoTo %.4f, %.4f\n" % (START + END))
            events = os.path.join(work, name + ".txt")
            portrait, landscape = (os.path.join(work, "%s-%s.png" % (name, o)) for o in "pl")
            with open(events, "w") as f:
                f.write("await\nback\nawait\nback\nshot %s\nturn\nchange 0 0 400 40\nshot %s\n" % (portrait, landscape))
            fit_log = os.path.join(work, name + "-fit.txt")
            made = run([args.host, "--headless", "--root", root, "--events", events, "--fit-log", fit_log],
                       timeout=300)
            if made.returncode != 3 or not os.path.exists(landscape):
                failures.append("%s: exit %d %s" % (name, made.returncode, made.stderr[-400:]))
                continue
            shots[name] = landscape
            if os.path.exists(fit_log):
                with open(fit_log, encoding="utf-8", errors="replace") as f:
                    misfits = sorted({line.rstrip("\n") for line in f if line.startswith(("cut\t", "tall\t"))})
                failures += ["%s: a text that does not fit: %s" % (name, line) for line in misfits]
        if len(shots) == 2:
            columns = []
            for name in ("plain", "route"):
                column = os.path.join(work, name + "-column.png")
                subprocess.run(["convert", shots[name], "-crop", COLUMN, "+repage", column], check=True)
                columns.append(column)
            differing = differing_pixels(*columns)
            if differing < 5000:
                failures.append("the route gauges did not show: %d pixels of the column differ" % differing)
        if keep:
            os.makedirs(keep, exist_ok=True)
            for path in glob.glob(os.path.join(work, "*.png")):
                shutil.copyfile(path, os.path.join(keep, os.path.basename(path)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
