#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts:
a tap on the village of the sample map, its balloon and the properties page's "Go!" route
from the map's centre (the GPS being off) to the village. Then the route page opens:

- by key action 65, bound to the Tab key through the stored key bindings: the host's
  screenshot at the end shows the page (the route widget over the list: the green start at
  0 m, the red flag of Eastbrook at the route's length), equal to a reviewed golden
  (compare -metric AE 0), and the route file the run leaves still holds the route;
- the same, then a tap on the widget's stop button: the page closes, the route is dropped
  (the route file holds no route) and the screen is the map again;
- from the main menu's Route menu, "Route plan": the page's Map button brings the map to
  the front through both menus, and the route stays; the back key closes the page alone,
  back to the route menu, whose Map button then brings the map back;
- the Route menu itself, headed by the route widget: the widget's stop button drops the
  route, and the menu's Map button then brings the map back.

Every run must end as asked (exit 3). Each step waits on the screen, never for a fixed time: a
tap goes once a colour that only the screen it is meant for shows there is drawn, and a
wait that timed out fails the run.
"""

import argparse
import glob
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import MAP_SHOWN, MENU_SHOWN, differing_pixels, run, set_setting, settings_file  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
# The map of a fresh root: the village, its balloon, the properties page's "Go!", the
# internet question's "Forbid", the menu button; the main menu's "Route", the route menu's
# "Route plan" (below the route widget that heads the menu); the route page's Map button and
# the widget's stop button (at the same place on the route page and in the route menu).
VILLAGE = (297, 652)
BALLOON = (297, 610)
GO = (33, 92)
FORBID = (100, 492)
MENU = (27, 772)
ROUTE_ITEM = (240, 170)
ROUTE_PLAN = (240, 290)
MAP_BUTTON = (452, 21)
STOP = (438, 167)
TAB = 9
# Key action 65 ("Route properties") on the Tab key, Esc kept on action 4: records of
# five little-endian words {action, changeable, code, pressed, flags}.
BINDINGS = [(4, 0, 3, 0, 0), (65, 1, TAB, 0, 0)]


def encoded_bytes(data):
    """A binary setting's text: per byte "A" + low nibble, then "A" + high nibble."""
    return "".join(chr(65 + (b & 15)) + chr(65 + (b >> 4)) for b in data)


def route_point_count(root):
    """The number of points in the route file under root, or None without a sound file."""
    found = glob.glob(os.path.join(root, "**", "DataRoute.01.bin"), recursive=True)
    if not found:
        return None
    with open(found[0], "rb") as f:
        data = f.read()
    if data[:4] != b"CRC2" or struct.unpack("<I", data[-4:])[0] != zlib.crc32(data[:-4]):
        return None
    body = data[4:-4]
    # 'R', '4', the version, then the route flag and, with a route, its point count.
    if len(body) < 9:
        return 0
    return struct.unpack("<I", body[5:9])[0]


# What each screen shows where nothing else does (besides the map and the main menu of
# host_runs): the village's point on the map, the white of its balloon, the properties page's
# "Go!" arrow, the internet question's "Forbid" cross, the route menu's "Import" flag, its
# "Route plan" flag greyed once the route is dropped, and the route page's stop button and
# the red dot of its last row.
VILLAGE_SHOWN = "colour 297 652 1 1 4a5664"
BALLOON_SHOWN = "colour 310 622 1 1 ffffff"
PROPERTIES_SHOWN = "colour 29 95 7 1 0d5ac4"
QUESTION_SHOWN = "colour 40 492 1 1 224a79"
ROUTE_MENU_SHOWN = "colour 80 625 1 1 244c7a"
ROUTE_DROPPED = "colour 240 256 1 1 6e6e6e"
# The route widget's arrival time field.
ARRIVAL_TIME = "rectangle 282,164 414,194"
PAGE_SHOWN = ["colour 430 160 1 1 cd3d37", "colour 32 531 1 1 c82a24"]


def tap(point, *shown):
    """A tap, then the waits for what it opens."""
    return ["tap %d %d" % point] + list(shown)


def routed():
    """The events that leave a route to the village on the map: the question the route asks
    is awaited as the message box it is."""
    return ([VILLAGE_SHOWN] + tap(VILLAGE, BALLOON_SHOWN) + tap(BALLOON, PROPERTIES_SHOWN)
            + tap(GO, "await", QUESTION_SHOWN) + tap(FORBID, MAP_SHOWN))


def by_key():
    """The route page opened by its key action."""
    return ["key %d" % TAB] + PAGE_SHOWN


def through_menus():
    """The route page opened from the main menu's Route menu."""
    return tap(MENU, MENU_SHOWN) + tap(ROUTE_ITEM, ROUTE_MENU_SHOWN) + tap(ROUTE_PLAN, *PAGE_SHOWN)


def one_run(args, fresh, work, name, events, bindings):
    root = os.path.join(work, name)
    shutil.copytree(fresh, root, symlinks=True)
    if bindings:
        set_setting(root, "KeyBinds", encoded_bytes(b"".join(struct.pack("<5I", *r) for r in BINDINGS)))
    script = os.path.join(work, name + ".txt")
    with open(script, "w") as f:
        f.write("\n".join(events) + "\n")
    shot = os.path.join(work, name + ".png")
    made = run([args.host, "--headless", "--root", root, "--events", script, "--screenshot", shot], timeout=300)
    failure = None
    # The host goes on after a wait that timed out: the tap after it may have missed.
    timed_out = [line for line in made.stderr.splitlines() if "event script line" in line]
    if made.returncode != 3 or timed_out:
        failure = "%s: exit %d %s" % (name, made.returncode, (made.stdout + made.stderr)[-400:])
    return root, shot, failure


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-route-page-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(fresh):
            print(made.stdout + made.stderr)
            return 1
        # The first properties page would ask about online information first.
        set_setting(fresh, "FirstPropertiesOpening", "0")
        # The town at level 10, where the taps below find the village.
        set_setting(fresh, "MapZoom", "10")

        root, shot, failure = one_run(args, fresh, work, "page", routed() + by_key(), True)
        if failure:
            failures.append(failure)
        else:
            # The arrival time is the clock's: its field is left out of the comparison.
            masked = []
            for picture in (shot, os.path.join(GOLDENS, "route-page-portrait.png")):
                masked.append(os.path.join(work, "masked-%d.png" % len(masked)))
                run(["convert", picture, "-fill", "black", "-draw", ARRIVAL_TIME, masked[-1]])
            differing = differing_pixels(masked[0], masked[1])
            if differing != 0:
                failures.append("page: the screenshot %s differs from the golden in %d pixels" % (shot, differing))
            if route_point_count(root) != 2:
                failures.append("page: the route file holds %s points" % route_point_count(root))
        page_shot = shot

        root, shot, failure = one_run(args, fresh, work, "stop",
                                      routed() + by_key() + tap(STOP, MAP_SHOWN), True)
        if failure:
            failures.append(failure)
        else:
            if route_point_count(root) != 0:
                failures.append("stop: the route file holds %s points" % route_point_count(root))
            if differing_pixels(shot, page_shot) == 0:
                failures.append("stop: the page is still on the screen")

        root, shot, failure = one_run(args, fresh, work, "menu",
                                      routed() + through_menus() + tap(MAP_BUTTON, MAP_SHOWN), False)
        if failure:
            failures.append(failure)
        else:
            if route_point_count(root) != 2:
                failures.append("menu: the route file holds %s points" % route_point_count(root))
            # Back on the map: the menu button's corner shows the map's own button again,
            # as in the run that stopped at the map.
            stop_shot = os.path.join(work, "stop.png")
            crop = ["-crop", "48x48+3+748", "+repage"]
            a, b = os.path.join(work, "menu-corner.png"), os.path.join(work, "stop-corner.png")
            run(["convert", shot] + crop + [a])
            run(["convert", stop_shot] + crop + [b])
            if differing_pixels(a, b) != 0:
                failures.append("menu: the Map button left %s without the map's menu button" % shot)
        # Route plan opened the page: the back key closes it alone, and the Map button is then
        # the route menu's (one back more would leave the main menu, whose button there quits).
        root, shot, failure = one_run(args, fresh, work, "menu-back",
                                      routed() + through_menus() + ["back", ROUTE_MENU_SHOWN]
                                      + tap(MAP_BUTTON, MAP_SHOWN), False)
        if failure:
            failures.append(failure)
        else:
            a, b = os.path.join(work, "menu-back-corner.png"), os.path.join(work, "stop-corner.png")
            run(["convert", shot, "-crop", "48x48+3+748", "+repage", a])
            if differing_pixels(a, b) != 0:
                failures.append("menu-back: %s does not show the map after Back and Map" % shot)

        # The route menu's own widget: its stop button drops the route and the menu stays
        # until its Map button.
        root, shot, failure = one_run(args, fresh, work, "menu-stop",
                                      routed() + tap(MENU, MENU_SHOWN) + tap(ROUTE_ITEM, ROUTE_MENU_SHOWN)
                                      + tap(STOP, ROUTE_DROPPED) + tap(MAP_BUTTON, MAP_SHOWN), False)
        if failure:
            failures.append(failure)
        else:
            if route_point_count(root) != 0:
                failures.append("menu-stop: the route file holds %s points" % route_point_count(root))
            a, b = os.path.join(work, "menu-stop-corner.png"), os.path.join(work, "stop-corner.png")
            run(["convert", shot, "-crop", "48x48+3+748", "+repage", a])
            if differing_pixels(a, b) != 0:
                failures.append("menu-stop: the Map button left %s without the map's menu button" % shot)
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
