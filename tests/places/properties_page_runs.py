#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts:
a tap on the village of the sample map shows its balloon, a tap on the balloon opens the
properties page of the places there, swipes step through them and "Go!" routes. The route
file the run leaves at its end (its check zlib's CRC-32) must end at the place the page
showed: after a swipe to the next place and one back, the village's node of the sample
map's OSM source, under its name; after one swipe only, the next place (a road or an area
there), which routes to the tapped point without a name of its own. The start is the
map's centre, the GPS being off. The host's screenshot at the end of a run that leaves the
page open is the page: as it opened on the village, it equals a reviewed golden in portrait
and, after a turn, in landscape. With online information on and the server setting naming the
object-information peer (tests/services/online_peer.py on 127.0.0.1), the page asks about
the village alone (the other places are no points), under its name at its node's position,
and shows the peer's answer line as rich text (bold, a line break and a framed table).
Under Xvfb the same taps and swipe on the program's window
(xdotool) show the page of the next place, which ImageMagick's import -window captures equal
to the reviewed goldens (compare -metric AE 0) in portrait and, after the turn key, in
landscape; that part is left out without Xvfb, xdotool or import. There, before the swipe,
the village's copy button puts its coordinates on the clipboard: xclip reads them and
GeoConvert reads them back as the village's node within the format's 0.001 minutes.
The headless runs wait on the screen, never for a fixed time: each tap or swipe waits for a
colour that only the screen it is meant for shows there, "Go!" for the internet question the
route asks, and a wait that timed out fails the run.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, run, set_setting, settings_value, start_display  # noqa: E402

# Where the portrait map of a fresh root shows the village and then its balloon's body,
# and the properties page its "Go!" button.
VILLAGE = (297, 652)
BALLOON = (297, 610)
GO = (33, 92)
# The part of the portrait map that the village's balloon and its symbol take.
BALLOON_AREA = "320x200+140+500"
# The copy button right of the page's coordinates line.
COPY = (448, 143)
GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
WIDTH, HEIGHT = 480, 800
# What each screen shows where the one before does not: the village's point on the map, the
# white of its balloon's body, the arrow of the properties page's "Go!" button (as it
# opened: a press moves the focus), the page indicator's first or second dot filled, and the
# "C" of the page's coordinates line where it stands once a swipe has settled.
VILLAGE_SHOWN = "colour 297 652 1 1 4a5664"
BALLOON_SHOWN = "colour 310 622 1 1 ffffff"
PAGE_OPENED = "colour 29 95 7 1 0d5ac4"
FIRST_PAGE = "colour 200 720 8 1 144890"
SECOND_PAGE = "colour 218 720 8 1 144890"
PAGE_SETTLED = "colour 96 128 1 6 1b222b"
# The map shows the village from its town zooms' level, whose points lie on a grid of 2^9
# map units (2^30 units to 180 degrees): the place tapped is the village within that step.
POINT_STEP = 512 * 180.0 / 2 ** 30
# The top border of the table in the online peer's answer.
ANSWER_SHOWN = "colour 22 235 100 1 000000"


def route_points(root):
    """The points of the route file under root: (flags, x, y, name, code), or None."""
    found = glob.glob(os.path.join(root, "**", "DataRoute.01.bin"), recursive=True)
    if not found:
        return None
    with open(found[0], "rb") as f:
        data = f.read()
    if data[:4] != b"CRC2" or struct.unpack("<I", data[-4:])[0] != zlib.crc32(data[:-4]):
        return None
    body = data[4:-4]
    count = struct.unpack("<I", body[5:9])[0]
    at = 9
    points = []
    for _ in range(count):
        flags = body[at]
        x, y = struct.unpack("<ii", body[at + 1:at + 9])
        at += 13
        length = struct.unpack("<I", body[at:at + 4])[0]
        at += 4
        name = body[at:at + 2 * length].decode("utf-16-le")
        at += 2 * length
        code = struct.unpack("<HH", body[at:at + 4])[1]
        at += 4
        points.append((flags, x, y, name, code))
    return points


def degrees(units):
    """A route file's coordinate in degrees (a full turn is 2^32)."""
    return units * 360.0 / 2 ** 32


def node_named(osm, name):
    for node in ET.parse(osm).getroot().iter("node"):
        for tag in node.iter("tag"):
            if tag.get("k") == "name" and tag.get("v") == name:
                return float(node.get("lat")), float(node.get("lon"))
    return None


def swipe(x0, x1, shown, y=400):
    lines = ["down %d %d" % (x0, y)]
    for i in range(1, 5):
        lines.append("move %d %d" % (x0 + (x1 - x0) * i // 4, y))
    lines += ["up %d %d" % (x1, y), shown, PAGE_SETTLED]
    return lines


def script(swipes, go=True, last=(), balloon_shot=None):
    """The swipes step to the next place (leftwards) or back to the first; balloon_shot names
    the screenshot of the map with the village's balloon open."""
    lines = [VILLAGE_SHOWN, "tap %d %d" % VILLAGE, BALLOON_SHOWN]
    if balloon_shot:
        lines.append("shot " + balloon_shot)
    lines += ["tap %d %d" % BALLOON, PAGE_OPENED]
    for x0, x1 in swipes:
        lines += swipe(x0, x1, SECOND_PAGE if x1 < x0 else FIRST_PAGE)
    if go:
        # The route is in once it asks about the internet; the quit answers the question.
        lines += ["tap %d %d" % GO, "await"]
    return "\n".join(lines + list(last)) + "\n"


def exit_failure(name, made):
    """Failure text for a run that did not end as asked or whose wait timed out (the host goes
    on after it, and the tap after it may have missed), else None."""
    if made.returncode != 3 or "event script line" in made.stderr:
        return "%s: exit %d %s" % (name, made.returncode, (made.stdout + made.stderr)[-400:])
    return None


def same_as_golden(shot, golden):
    """Failure text, or None when the screenshot equals the golden (compare -metric AE 0)."""
    differing = differing_pixels(shot, os.path.join(GOLDENS, golden))
    if differing != 0:
        return "the screenshot %s differs from %s in %d pixels" % (shot, golden, differing)
    return None


def headless_page_runs(args, fresh, work, village):
    """The page left open at the end of headless runs: the host's screenshot shows it, and
    with online information on the page shows what the peer answered for the village."""
    failures = []
    # The page as it opened: a press on it (a swipe, its arrows) moves the focus, and how
    # soon the frame shows that depends on the run's speed.
    # The focused Map button blinks, so the shot waits for the phase the goldens show (Map's
    # face dark, Back's lit) and the quit takes that frame; a fixed wait caught either phase
    # depending on the run's speed.
    portrait_settled = ["colour 36 8 1 1 3c5068", "colour 446 8 1 1 2b394a"]
    landscape_settled = ["colour 36 8 1 1 3c5068", "colour 766 8 1 1 2b394a"]
    balloon = os.path.join(work, "balloon.png")
    shots = [
        ("opened-portrait", script([], go=False, last=portrait_settled, balloon_shot=balloon),
         "properties-opened-headless-portrait.png"),
        ("opened-landscape", script([], go=False, last=["turn"] + landscape_settled),
         "properties-opened-headless-landscape.png"),
    ]
    for name, events_text, golden in shots:
        root = os.path.join(work, name)
        shutil.copytree(fresh, root, symlinks=True)
        events = os.path.join(work, name + ".txt")
        with open(events, "w") as f:
            f.write(events_text)
        shot = os.path.join(work, name + ".png")
        made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot], timeout=300)
        if exit_failure(name, made):
            failures.append(exit_failure(name, made))
            continue
        failure = same_as_golden(shot, golden)
        if failure:
            failures.append(name + ": " + failure)
    # The village's balloon on the skin's balloon pictures: its icon, its name, the arrow and
    # the tail over the village's symbol (the map around it, without the status bar's clock).
    failure = "no shot"
    if os.path.exists(balloon):
        cropped = os.path.join(work, "balloon-crop.png")
        run(["convert", balloon, "-crop", BALLOON_AREA, "+repage", cropped])
        failure = same_as_golden(cropped, "balloon-village-portrait.png")
    if failure:
        failures.append("balloon: " + failure)

    peer_dir = os.path.join(work, "peer")
    os.makedirs(peer_dir)
    with open(os.path.join(peer_dir, "routes.json"), "w") as f:
        json.dump({"/poi/info": [{"each_line": "<b>{name}</b> ({n}) &amp; garden<br>"
                                                "<table border=1><tr><th>Open</th><th>Hours</th></tr>"
                                                "<tr><td>Mon-Fri</td><td align=right>8-20</td></tr>"
                                                "<tr><td colspan=2>closed on holidays</td></tr></table>"}]}, f)
    peer_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "services", "online_peer.py")
    peer = subprocess.Popen([sys.executable, peer_script, peer_dir], stdout=subprocess.PIPE, text=True)
    try:
        port = peer.stdout.readline().strip()
        root = os.path.join(work, "online")
        shutil.copytree(fresh, root, symlinks=True)
        set_setting(root, "ShowOnlinePOI", "1")
        set_setting(root, "PoiInfoServerUrl", "http://127.0.0.1:" + port)
        events = os.path.join(work, "online.txt")
        with open(events, "w") as f:
            # The answer's table drawn (its top border), then the settled phase.
            f.write(script([], go=False, last=[ANSWER_SHOWN] + portrait_settled))
        shot = os.path.join(work, "online.png")
        made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot], timeout=300)
        if exit_failure("online", made):
            failures.append(exit_failure("online", made))
            return failures
        with open(os.path.join(peer_dir, "log.jsonl")) as f:
            log = [json.loads(line) for line in f]
        requests = [entry["query"].get("request", [""])[0] for entry in log if entry["path"] == "/poi/info"]
        if len(requests) != 1:
            failures.append("online: %d object-information requests" % len(requests))
        else:
            lon, lat, _, name = requests[0].split(",", 3)
            if name != "Eastbrook" or abs(float(lat) - village[0]) > POINT_STEP or abs(float(lon) - village[1]) > POINT_STEP:
                failures.append("online: asked about %r" % requests[0])
            if log[0]["query"].get("version") != ["3.0"]:
                failures.append("online: version %s" % log[0]["query"].get("version"))
        failure = same_as_golden(shot, "properties-online-portrait.png")
        if failure:
            failures.append("online: " + failure)
    finally:
        peer.terminate()
        peer.wait()
    return failures


def clipboard_failures(env, host, village):
    """Waits for the clipboard the copy button filled, as xclip reads it, and checks that
    GeoConvert reads the village's position back within the format's 0.001 minutes."""
    text = ""
    deadline = time.time() + 20
    while not text and host.poll() is None and time.time() < deadline:
        got = run(["xclip", "-o", "-selection", "clipboard"], env=env)
        text = got.stdout.strip() if got.returncode == 0 else ""
    if not text:
        return ["window: the copy button put nothing on the clipboard"]
    read = run(["GeoConvert", "-p", "6"], input=text + "\n")
    values = read.stdout.split()
    if read.returncode != 0 or len(values) != 2:
        return ["window: GeoConvert cannot read the clipboard's %r: %s" % (text, read.stdout + read.stderr)]
    lat, lon = float(values[0]), float(values[1])
    if abs(lat - village[0]) > POINT_STEP + 1 / 60000 or abs(lon - village[1]) > POINT_STEP + 1 / 60000:
        return ["window: the clipboard's %r reads as %.6f %.6f, not the village at %.6f %.6f"
                % (text, lat, lon, village[0], village[1])]
    return []


def window_run(args, fresh, work, map_shot, village):
    """The taps and the swipe on the program's window under Xvfb; answers a list of failures,
    or None when the tools are missing."""
    for tool in ("Xvfb", "xdotool", "import", "identify", "compare"):
        if not shutil.which(tool):
            print(tool + " is not installed: the window part is left out")
            return None
    server, display = start_display()
    if not server:
        print("Xvfb did not start: the window part is left out")
        return None
    failures = []
    try:
        root = os.path.join(work, "window")
        shutil.copytree(fresh, root, symlinks=True)
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        host = subprocess.Popen([args.host, "--size", "%dx%d" % (WIDTH, HEIGHT), "--root", root, "--close-after", "60"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        found = run(["timeout", "20", "xdotool", "search", "--sync", "--name", "^Kestrun$"], env=env)
        window = found.stdout.split()[0] if found.stdout.split() else ""
        shot = os.path.join(work, "window.png")

        def capture():
            if run(["import", "-window", window, shot], env=env).returncode != 0 or not os.path.exists(shot):
                return False
            return True

        def wait_for(check):
            # Captures again until the check holds or the window is gone.
            while host.poll() is None:
                if capture() and check():
                    return True
            return False

        def xdo(*words):
            run(["xdotool"] + [str(w) for w in words], env=env)

        last = os.path.join(work, "window-last.png")

        def changed():
            differing = differing_pixels(shot, last)
            if differing != 0:
                shutil.copyfile(shot, last)
            return differing > 0

        if not window:
            failures.append("window: xdotool found no window")
        # The map as the headless run showed it (the clock and buttons aside: under 1 %).
        elif not wait_for(lambda: 0 <= differing_pixels(shot, map_shot) < WIDTH * HEIGHT // 100):
            failures.append("window: the map was never shown")
        else:
            shutil.copyfile(shot, last)
            xdo("mousemove", "--window", window, *VILLAGE, "click", 1)
            wait_for(changed)
            xdo("mousemove", "--window", window, *BALLOON, "click", 1)
            wait_for(lambda: differing_pixels(shot, last) > WIDTH * HEIGHT // 2)
            shutil.copyfile(shot, last)
            # The coordinates line's copy button, on the village's page.
            if shutil.which("xclip") and shutil.which("GeoConvert"):
                xdo("mousemove", "--window", window, *COPY, "click", 1)
                failures += clipboard_failures(env, host, village)
            else:
                print("xclip or GeoConvert is not installed: the clipboard check is left out")
            # The whole swipe is one xdotool run: a finger that comes up more than 0.6 s after it
            # went down makes no swipe, and an xdotool start for each move took longer than
            # that on a loaded machine.
            x0, x1, y = 400, 80, 400
            moves = []
            for i in range(1, 9):
                moves += ["mousemove", "--window", window, x0 + (x1 - x0) * i // 8, y]
            xdo("mousemove", "--window", window, x0, y, "mousedown", 1, *moves, "mouseup", 1)

            def shows(golden, what):
                # Captures until the window equals the golden, for at most 20 seconds.
                best = -1
                kept = os.path.join(work, "window-" + what + ".png")
                deadline = time.time() + 20
                while host.poll() is None and time.time() < deadline:
                    if not capture():
                        continue
                    differing = differing_pixels(shot, golden)
                    if differing >= 0 and (best < 0 or differing < best):
                        best = differing
                        shutil.copyfile(shot, kept)
                    if differing == 0:
                        return
                failures.append("window: the next place's page in %s differs from the golden in %d pixels (%s)"
                                % (what, best, kept))

            shows(os.path.join(GOLDENS, "properties-next-portrait.png"), "portrait")
            # The turn key (F5); then the window is moved to the display's corner so that all of
            # it is on the display for the capture.
            xdo("key", "--window", window, "F5")
            # Turned, the window is as high as it was wide (part of it may lie off the display).
            wait_for(lambda: run(["identify", "-format", "%h", shot]).stdout.strip() == str(WIDTH))
            xdo("windowmove", window, 0, 0)
            shows(os.path.join(GOLDENS, "properties-next-landscape.png"), "landscape")
        host.terminate()
        host.communicate(timeout=120)
    finally:
        server.terminate()
        server.wait()
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--osm", required=True)
    args = parser.parse_args()
    village = node_named(args.osm, "Eastbrook")
    if not village:
        print("the sample map's source has no Eastbrook")
        return 1

    work = tempfile.mkdtemp(prefix="kestrun-properties-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        map_shot = os.path.join(work, "fresh.png")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or settings_value(fresh, "MapXc") is None:
            print(made.stdout + made.stderr)
            return 1
        # The town at level 10, where the taps below find the village; its map frame.
        set_setting(fresh, "MapZoom", "10")
        made = run([args.host, "--headless", "--root", fresh, "--run-for", "2", "--screenshot", map_shot],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        centre = (int(settings_value(fresh, "MapXc")), int(settings_value(fresh, "MapYc")))
        # The first properties page would ask about online information first.
        set_setting(fresh, "FirstPropertiesOpening", "0")
        # The page runs and the window run, each on its own copies of the fresh root, go on
        # beside the route runs below: all of them mostly wait on the program.
        pool = concurrent.futures.ThreadPoolExecutor(2)
        pages = pool.submit(headless_page_runs, args, fresh, work, village)
        window = pool.submit(window_run, args, fresh, work, map_shot, village)
        cases = [
            # Next and back: the village itself, under its name.
            ("there-and-back", [(400, 80), (80, 400)], True),
            # Next only: the road or area there, routed to the tapped point without a name.
            ("next", [(400, 80)], False),
        ]
        for name, swipes, named in cases:
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            events = os.path.join(work, name + ".txt")
            with open(events, "w") as f:
                f.write(script(swipes))
            made = run([args.host, "--headless", "--root", root, "--events", events], timeout=300)
            if exit_failure(name, made):
                failures.append(exit_failure(name, made))
                continue
            points = route_points(root)
            if not points or len(points) != 2:
                failures.append("%s: the route file holds %s" % (name, points))
                continue
            start, finish = points
            if (start[1], start[2]) != centre or start[0] != 0x13:
                failures.append("%s: the start %s is not the map's centre %s" % (name, start, centre))
            lat, lon = degrees(finish[2]), degrees(finish[1])
            if abs(lat - village[0]) > POINT_STEP or abs(lon - village[1]) > POINT_STEP:
                failures.append("%s: the finish %.6f %.6f is not the village at %.6f %.6f"
                                % (name, lat, lon, village[0], village[1]))
            if named and (finish[3] != "Eastbrook" or finish[4] == 0xFFFF):
                failures.append("%s: the finish is named %r with type %#x" % (name, finish[3], finish[4]))
            if not named and (finish[3] == "Eastbrook" or finish[4] != 0xFFFF):
                failures.append("%s: the finish took the village's name %r or type %#x"
                                % (name, finish[3], finish[4]))
        failures += pages.result()
        failures += window.result() or []
        pool.shutdown()
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
