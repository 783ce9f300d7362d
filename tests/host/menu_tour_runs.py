#!/usr/bin/env python3
"""Every entry of the main, find, settings and route menus, opened through the real
program: one headless run per entry taps the main menu button, the menu's entry and the
entry's cell, waits for the screen to change and keeps the page it reached as a
screenshot. A disabled entry is not tapped (its menu's screenshot shows it disabled). The
screenshots and a contact sheet go to --out."""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_runs import MAP_SHOWN  # noqa: E402

MAIN_BUTTON = (27, 771)
# The cells of the icon menus' grid on a 480x800 screen: three columns, rows of 187 pixels
# below the title bar; the main menu's cells are taller.
COLUMNS = (85, 240, 395)
GRID_ROWS = (137, 324, 511, 698)
MAIN_ROWS = (168, 417)
# The route menu's grid starts below its route widget.
ROUTE_ROWS = (290, 477, 664)

MAIN = {"find": (COLUMNS[0], MAIN_ROWS[0]), "route": (COLUMNS[1], MAIN_ROWS[0]),
        "settings": (COLUMNS[0], MAIN_ROWS[1])}

FIND_ENTRIES = ["by_address", "nearest_places", None, "waypoints", "history", "favorites", "by_coordinates",
                "on_the_map"]  # "Friends" stays disabled while the friends service is not online
SETTINGS_ENTRIES = ["map", "user_maps", "navigation", "interface", "poi_filter", "online_services", "alerts",
                    "regional", "system", "dashboard", "profiles", "tracks"]
# Without a route only Import (and the route widget, which opens the find menu) answer.
ROUTE_ENTRIES = {"create_route": (240, 130), "import": (COLUMNS[0], ROUTE_ROWS[2])}
# Runs that reach a menu another run reaches from the main menu: their title bars must match
# (a press on the route widget adds route points from the find menu).
SAME_TITLE = {"route_create_route": "find_menu"}
# The title bar of a 480x800 screen, as the runs' waits read it.
TITLE_BOX = "480x44+0+0"


def cell(index, rows):
    return COLUMNS[index % 3], rows[index // 3]


def tours():
    """(name, taps) for every run: the taps after the main menu button."""
    runs = [("main_menu", [])]
    for name, point in MAIN.items():
        runs.append((name + "_menu", [point]))
    for index, name in enumerate(FIND_ENTRIES):
        if name:
            runs.append(("find_" + name, [MAIN["find"], cell(index, GRID_ROWS)]))
    for index, name in enumerate(SETTINGS_ENTRIES):
        runs.append(("settings_" + name, [MAIN["settings"], cell(index, GRID_ROWS)]))
    for name, point in ROUTE_ENTRIES.items():
        runs.append(("route_" + name, [MAIN["route"], point]))
    return runs


def settings_path(root):
    for folder, _, files in os.walk(root):
        if "settings.001.ini" in files:
            return os.path.join(folder, "settings.001.ini")
    return None


def set_values(path, values):
    with open(path, encoding="latin-1", newline="") as f:
        text = f.read()
    for key, value in values.items():
        line = "\n%s = %s" % (key, value)
        text, count = re.subn(r"\n%s = [^\r\n]*" % re.escape(key), line.replace("\\", "\\\\"), text)
        if count == 0:
            text += "%s = %s\r\n" % (key, value)
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)


def prepare_root(host, content, work):
    root = os.path.join(work, "root")
    first = subprocess.run([host, "--headless", "--root", root, "--content", content, "--run-for", "0.5"],
                           capture_output=True, text=True, timeout=120)
    path = settings_path(root)
    if path is None:
        sys.exit("no settings written by the first run: " + first.stderr)
    # The online services' questions answered, no exit question, a receiver chosen before.
    set_values(path, {"EnableKestrunJams": "1", "EnableKestrunFriends": "1", "QuitPromptDontAsk": "1",
                      "CanUseInternetForServices": "0", "GpsSource": "2"})
    return root


def run_tour(host, content, work, root, out, name, taps):
    mine = os.path.join(work, name)
    shutil.copytree(root, os.path.join(mine, "root"))
    # The main menu button answers once the map is up. Each menu and page reached has a
    # title of its own: the script waits for the title's text to change, and the page is
    # taken once the screen is still (the first frame with a new title may be one of the
    # page still being built).
    # Each step's page is shot once it is still, so that the next tap reaches a page that
    # is built (a tap during a page's opening can be lost).
    title = "change 160 5 160 30"
    steps = [os.path.join(mine, "step-%d.png" % n) for n in range(len(taps) + 1)]
    lines = [MAP_SHOWN, "tap %d %d" % MAIN_BUTTON, title, "shot " + steps[0]]
    for n, (x, y) in enumerate(taps):
        lines += ["tap %d %d" % (x, y), title]
        if n + 1 < len(taps):
            lines.append("shot " + steps[n + 1])
    shot = os.path.join(out, name + ".png")
    lines.append("shot " + shot)
    script = os.path.join(mine, "script.txt")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([host, "--headless", "--size", "480x800", "--root", os.path.join(mine, "root"), "--content",
                          content, "--events", script], capture_output=True, text=True, timeout=120)
    # A wait that ran out (the map not up, the title unchanged, the screen never still).
    problems = [line for line in run.stderr.splitlines() if line.startswith("kestrun: event script line")]
    # Only the page's screenshot is kept: each tour's copy of the device root is some 10 MB.
    shutil.rmtree(mine, ignore_errors=True)
    return name, run.returncode, problems, os.path.exists(shot)


def same_title(out, first, second):
    """Whether the two screenshots' title bars are the same, pixel for pixel."""
    crops = []
    for name in (first, second):
        run = subprocess.run(["convert", os.path.join(out, name + ".png"), "-crop", TITLE_BOX, "+repage", "rgb:-"],
                             capture_output=True)
        if run.returncode != 0:
            return False
        crops.append(run.stdout)
    return crops[0] == crops[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="menu_tour_")
    out = args.out or os.path.join(work, "shots")
    os.makedirs(out, exist_ok=True)
    root = prepare_root(args.host, args.content, work)
    failures = []
    runs = tours()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda tour: run_tour(args.host, args.content, work, root, out, *tour), runs))
    for name, status, problems, shot in results:
        # The program ends itself with status 3 when it quits normally.
        if status != 3 or not shot or problems:
            failures.append("%s: status %d, screenshot %s %s" % (name, status, shot, "; ".join(problems)))
    if shutil.which("convert"):
        for name, other in SAME_TITLE.items():
            if not same_title(out, name, other):
                failures.append("%s: its title bar is not the one of %s" % (name, other))
    if shutil.which("montage"):
        shots = [os.path.join(out, name + ".png") for name, _ in runs]
        font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
        subprocess.run(["montage", *(["-font", font] if os.path.exists(font) else []), "-label", "%t", *shots, "-tile", "8x", "-geometry", "160x267+4+4",
                        os.path.join(out, "contact_sheet.png")], check=False)
    shutil.rmtree(os.path.join(work, "root"), ignore_errors=True)
    print("menu tour: %d pages in %s" % (len(runs), out))
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
