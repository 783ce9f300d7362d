#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root that holds a waypoint file
(written by tools/wptwriter) with Home 150 m east of the map's centre, Old Home 746 m north,
Work 1 km west and a hidden Hidden Hut at the centre itself. From the map's menu, Find and
Waypoints open the waypoints screen, listing the three visible waypoints nearest first; the
search row's arrow opens the keyboard, on which only the word starts h, o and w are enabled;
typing "h" leaves Home and Old Home, each with its H on the highlight colour, and the screen
shows the list again; tapping Old Home opens its "My route" page, which remembers it in the
history file. "Add waypoint" and the
waypoint dialog's Ok save the store: the file then holds "001" at the map's centre beside the
three visible waypoints; the other runs leave the file as it was. The host's screenshots of
the keyboard page and of the filtered list equal reviewed goldens (ImageMagick compare -metric
AE 0, the blinking caret left out). The scripts wait on the screen, never for a fixed time.
"""

import argparse
import glob
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, history_holds, run, settings_value  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
from waypoint_dialog_runs import waypoints  # noqa: E402

GOLDENS = os.path.join(HERE, "goldens")
WPTWRITER = os.path.join(HERE, "..", "..", "tools", "wptwriter", "wptwriter.py")

# The search row's caret blinks on its own clock; the keyboard page has it at the left of
# the edit box, the list page a little further in.
CARET = "rectangle 18,66 48,102"
TITLE = "change 130 4 205 36"
KEYBOARD = "change 8 440 464 80"
# The three shown waypoints fit on the list page, which the screen then opens by itself: a
# third row, and the list's background where the keyboard would be. Two rows: the third's
# place left empty.
THREE_ROWS = "colour 300 300 1 1 ffffff\ncolour 300 600 1 1 f2f4f7"
TWO_ROWS = "colour 300 300 1 1 f2f4f7\ncolour 300 600 1 1 f2f4f7"

# The title changes as the find menu closes, before the screen is drawn: the screen is there
# once its search row's edit box is (the find menu is grey at that point).
TO_SCREEN = """colour 27 771 1 1 194373
tap 27 771
{title}
tap 85 170
{title}
tap 85 323
{title}
colour 100 85 1 1 ffffff
""".format(title=TITLE)
# With the three waypoints of these runs the screen opens on its list page.
TO_LIST = TO_SCREEN + THREE_ROWS + "\n"

# The arrow of the search row; the keyboard's w key is white while it may be typed.
TO_KEYBOARD = TO_LIST + "tap 431 83\n" + KEYBOARD + "\ncolour 66 470 1 1 ffffff\ncolour 30 470 1 1 c1c1c1\n"
# "h"; two rows fit, so the list comes back, the third row's place left empty.
TO_FILTERED = TO_KEYBOARD + "tap 286 575\n" + KEYBOARD + "\n" + TWO_ROWS + "\n"
# Old Home is the second row.
TO_PICKED = TO_FILTERED + "tap 200 230\n" + TITLE + "\n"
# "Add waypoint" opens the waypoint dialog for a new waypoint at the map's centre (no cursor,
# no GPS); its Ok stores it, and the list shows it first, at 0 m.
TO_ADDED = TO_LIST + "tap 122 770\n" + TITLE + "\ntap 452 21\n" + TITLE + "\n"


def write_waypoints(root, work):
    """The waypoint file beside the talks file of the fresh root, around the map's centre
    (the settings count twice the map units)."""
    x = int(settings_value(root, "MapXc")) // 2
    y = int(settings_value(root, "MapYc")) // 2
    waypoints = [
        {"x": x + 12000, "y": y, "type": 18, "texts": ["Home", "Garden gate"]},
        {"x": x, "y": y + 40000, "type": 18, "texts": ["Old Home", ""]},
        {"x": x - 80000, "y": y, "type": 18, "texts": ["Work", "Office"]},
        {"x": x, "y": y, "type": 18, "flags": 1, "texts": ["Hidden Hut", ""]},
    ]
    spec = os.path.join(work, "waypoints.json")
    with open(spec, "w") as f:
        json.dump({"waypoints": waypoints}, f)
    talks = glob.glob(os.path.join(root, "**", "KestrunTalks.bin"), recursive=True)
    if not talks:
        return "the fresh root has no GPS data folder"
    made = run([sys.executable, WPTWRITER, spec, os.path.join(os.path.dirname(talks[0]), "DataWpts.02.bin")])
    return None if made.returncode == 0 else "wptwriter: " + made.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-waypoints-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or settings_value(fresh, "MapXc") is None:
            print(made.stdout + made.stderr)
            return 1
        failure = write_waypoints(fresh, work)
        if failure:
            print(failure)
            return 1
        cases = [
            ("keyboard", TO_KEYBOARD, "waypoints-keyboard-portrait.png", False),
            ("filtered", TO_FILTERED, "waypoints-filtered-portrait.png", False),
            ("picked", TO_PICKED, None, True),
            ("added", TO_ADDED, None, False),
        ]
        for name, events_text, golden, picked in cases:
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            events = os.path.join(work, name + ".txt")
            with open(events, "w") as f:
                f.write(events_text)
            shot = os.path.join(work, name + ".png")
            made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot],
                       timeout=300)
            output = made.stdout + made.stderr
            if made.returncode != 3 or "did not" in output:
                failures.append("%s: exit %d %s" % (name, made.returncode, output[-400:]))
                continue
            if golden:
                masked = []
                for picture in (shot, os.path.join(GOLDENS, golden)):
                    masked.append(os.path.join(work, "%s-masked-%d.png" % (name, len(masked))))
                    run(["convert", picture, "-fill", "black", "-draw", CARET, masked[-1]])
                differing = differing_pixels(masked[0], masked[1])
                if differing != 0:
                    failures.append("%s: the screenshot %s differs from %s in %d pixels" %
                                    (name, shot, golden, differing))
            stored = waypoints(root)
            names = sorted(w["name"] for w in stored) if isinstance(stored, list) else stored
            # Only the add saves the store, which leaves the hidden waypoint out.
            expected = ["Home", "Old Home", "Work"] + (["001"] if name == "added" else ["Hidden Hut"])
            if names != sorted(expected):
                failures.append("%s: the waypoint file holds %r, not %r" % (name, names, sorted(expected)))
            if name == "added" and isinstance(stored, list):
                added = [w for w in stored if w["name"] == "001"]
                centre = (int(settings_value(root, "MapXc")), int(settings_value(root, "MapYc")))
                if not added or (added[0]["x"], added[0]["y"]) != centre:
                    failures.append("added: the new waypoint %r is not at the centre %r" % (added, centre))
            if history_holds(root, "Old Home") != picked:
                failures.append("%s: the history %s Old Home" % (name, "lacks" if picked else "holds"))
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
