#!/usr/bin/python3
"""Friends on the map through the real program: the friends test server (on 127.0.0.1,
started here and stopped at the end) logs bob in and sends his friends with their devices,
who is online and where the devices are (FriendsPositions), and where bob's other device is
(OwnDevicesPositions). The headless host shows the map around the scripted points and quits
through its normal path once the markers are drawn; its screenshot's map area is compared
with a reviewed reference by ImageMagick's compare.

The markers: anna's one online device alone (no badge: reported seconds ago), boris's
offline device alone (the gray badge: two hours old), clara's two devices on one point
merged into one multiframe marker that names her first device on a second line (clara has
two devices; the badge "older": an hour and a half old), and bob's own tablet, which always
shows its device name. The device this program runs on is never drawn.

A second run taps anna's marker: her balloon opens over it, a tap on its body opens her
person page (its dark title bar where the map has its buttons, her avatar's green ring),
and nothing is asked of the server for it, since she is known on the device. A third run
taps clara's group marker: the page of the people at that place opens with her one row.

--update rewrites the reference from this run (review it before committing).
Exit status 77 when openssl or ImageMagick is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import talk_runs  # noqa: E402
import host_runs  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
REFERENCE = os.path.join(SOURCE, "tests", "fixtures", "friends", "friends_map.png")

# The map's centre as the settings keep it (twice the map units) and the scripted points
# around it, in pixels of the view (about 1,000 map units each at level 10; map y grows
# north).
CENTRE = (137319648, 573926936)
STEP = 1000


def point(dx, dy):
    return CENTRE[0] // 2 + dx * STEP, CENTRE[1] // 2 - dy * STEP


def script(now):
    anna, boris, clara, tablet = point(-110, -170), point(100, -170), point(0, -40), point(-150, -60)
    return {"friends": {"answers": [
        {"on": 0, "send": [
            {"type": 1, "user": 20, "device": 8, "token": "tk", "fields": [[0, "bob"]],
             "devices": [[8, "Phone"], [9, "Tablet"]]},
            {"type": 3, "complete": 1, "users": [
                {"user": 10, "status": 1, "fields": [[0, "anna"]],
                 "devices": [{"id": 101, "status": 1, "name": "Phone"}]},
                {"user": 11, "status": 1, "fields": [[0, "boris"]],
                 "devices": [{"id": 111, "status": 1, "name": "Phone"}]},
                {"user": 12, "status": 1, "fields": [[0, "clara"]],
                 "devices": [{"id": 121, "status": 1, "name": "Car"}, {"id": 122, "status": 1, "name": "Watch"}]}]},
            {"type": 8, "devices": [[101, 1], [111, 0], [121, 1], [122, 1]],
             "users": [[10, 1], [11, 0], [12, 1]]},
            {"type": 12, "positions": [
                [101, anna[0], anna[1], now - 5, 0],
                [111, boris[0], boris[1], now - 7200, 0],
                [121, clara[0], clara[1], now - 5400, 0],
                [122, clara[0] + 2000, clara[1] + 2000, now - 5400, 0]]},
            {"type": 54, "devices": [[9, 1]]},
            {"type": 50, "entries": [{"device": 9, "state": 0, "x": tablet[0], "y": tablet[1], "time": now - 5}]}]}]}}


def prepare(root, server, certs):
    talk_runs.prepare(root, server, certs, "bob")
    talk_runs.set_settings(talk_runs.settings_file(root), {
        "MapXc": str(CENTRE[0]), "MapYc": str(CENTRE[1]), "MapZoom": "10", "MapTilt": "0",
        "FriendsHideOffline": "0", "FriendsHideOwnDevices": "0"})


# The map area below the top buttons and left of the side buttons, above the menu button
# and the street name: nothing there moves with the clock.
CROP = "400x600+0+70"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    if not shutil.which("compare") or not shutil.which("convert"):
        print("ImageMagick is missing")
        return 77

    work = tempfile.mkdtemp(prefix="kestrun-friends-map-")
    failures = []
    server = None
    try:
        certs = host_runs.test_certificates(work)
        if certs is None:
            print("openssl could not make the test certificates")
            return 77
        root = os.path.join(work, "bob")
        subprocess.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                       capture_output=True, timeout=120 * SCALE, check=False)
        if not talk_runs.settings_file(root):
            failures.append("the fresh root has no settings file")
            return 1

        server = talk_runs.Server.__new__(talk_runs.Server)
        server.start(work, certs, "friends-map", script(int(time.time())))
        prepare(root, server, certs)
        events = talk_runs.write_script(work, "map.events", EVENTS)
        shot = os.path.join(work, "map.png")
        status = talk_runs.finish(
            talk_runs.start_host(args.host, root, os.path.join(work, "host.txt"), events, shot), 120 * SCALE)
        if status != 3:
            failures.append("exit status %r" % status)
        failures.extend(script_waits_missed(os.path.join(work, "host.txt")))
        if not os.path.exists(shot):
            failures.append("no screenshot")
            return 1
        if len(server.requests(0)) != 1:
            failures.append("logins %r" % server.requests(0))
        # Anna's page from her marker and balloon.
        page_shot = os.path.join(work, "page.png")
        page_events = talk_runs.write_script(work, "page.events", EVENTS + OPEN_PAGE)
        server.stop()
        server = talk_runs.Server.__new__(talk_runs.Server)
        server.start(work, certs, "friends-page", script(int(time.time())))
        prepare(root, server, certs)
        status = talk_runs.finish(
            talk_runs.start_host(args.host, root, os.path.join(work, "page.txt"), page_events, page_shot),
            120 * SCALE)
        if status != 3:
            failures.append("the page run's exit status %r (the balloon or the page did not show)" % status)
        failures.extend(script_waits_missed(os.path.join(work, "page.txt")))
        asked = sorted(set(r["type"] for r in server.requests_all()))
        if asked != [0, 20]:
            failures.append("the page run asked the server %r, not only the login and the logout" % asked)

        # Clara's group marker: the page of the people at that place.
        place_shot = os.path.join(work, "place.png")
        place_events = talk_runs.write_script(work, "place.events", EVENTS + OPEN_PLACE)
        server.stop()
        server = talk_runs.Server.__new__(talk_runs.Server)
        server.start(work, certs, "friends-place", script(int(time.time())))
        prepare(root, server, certs)
        status = talk_runs.finish(
            talk_runs.start_host(args.host, root, os.path.join(work, "place.txt"), place_events, place_shot),
            120 * SCALE)
        if status != 3:
            failures.append("the place run's exit status %r (the page did not show)" % status)
        failures.extend(script_waits_missed(os.path.join(work, "place.txt")))

        crop = os.path.join(work, "map-area.png")
        subprocess.run(["convert", shot, "-crop", CROP, "+repage", crop], check=True)
        if args.update:
            os.makedirs(os.path.dirname(REFERENCE), exist_ok=True)
            shutil.copyfile(crop, REFERENCE)
            print("reference written: " + REFERENCE)
            return 0
        diff = os.path.join(work, "diff.png")
        compared = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", crop, REFERENCE, diff],
                                  capture_output=True, text=True)
        differing = compared.stderr.strip().split(" ")[0]
        try:
            count = float(differing)
        except ValueError:
            count = -1
        if count < 0 or count > 40:
            failures.append("the map area differs from %s in %s pixels (diff: %s)" % (REFERENCE, differing, diff))
    finally:
        if server and server.process.poll() is None:
            server.stop()
        for failure in failures:
            print("FAIL: " + failure)
        if failures:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("friends map runs: all passed")
    return 0


def script_waits_missed(output_path):
    """The host goes on after a scripted wait that timed out; each one is a failure here."""
    with open(output_path, encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if "event script line" in line]


# After the markers: a tap on anna's marker, her balloon (the no-avatar picture's ground in
# its left button), a tap on its body, then her page's title bar and the ring of her avatar.
OPEN_PAGE = """tap 130 335
colour 56 324 28 2 e4ecf6
tap 130 305
colour 180 4 40 3 2b3a4c
colour 21 76 1 8 2b9247
"""


# After the markers: a tap on clara's group marker opens "Friends in place" with no balloon:
# its dark title bar, the green ring of her avatar in the first row, and the empty list
# below it (her two devices make one row).
OPEN_PLACE = """tap 240 520
colour 180 4 40 3 2b3a4c
colour 17 60 1 30 2b9247
colour 100 130 300 200 f2f4f7
"""

# The script waits until the markers show, each by a colour only it has there: the green
# edge of anna's plate, the accent bar of clara's group (her positions come last of the
# friends') and the green edge of bob's tablet (the own devices' positions come last of
# all); the host then quits and writes the screenshot.
EVENTS = """colour 105 330 1 10 2d9449
colour 216 515 1 10 1962c7
colour 58 485 1 10 2d9449
"""


if __name__ == "__main__":
    sys.exit(main())
