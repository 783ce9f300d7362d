#!/usr/bin/python3
"""Road events through the real program: the services test server (on 127.0.0.1, started
here, with its road-events channel plug-in) answers the client's first position request
with five events around the map's centre. The headless host shows the map at level 10,
turns the traffic jams on from their menu (which makes the online services and with them
the road-events client), and waits until the markers show:

- the markers run: an accident, a speed camera, roadworks and another warning at the four
  corners around the centre, and a second accident 10 pixels beside the other warning,
  left out by the declutter of this zoom; the screenshot equals a reviewed golden;
- the dialog run: a tap on the roadworks marker opens its balloon, a tap on the balloon's
  body opens the "Event info" page (roadworks, ten minutes old, lanes and description);
  its screenshot equals a reviewed golden. Then Confirm: the server logs the verdict
  (type 0 at the marker's point) and the program is back on the map;
- the new-event runs: the map's event button opens the new event page at the view's centre,
  whose screenshot (the type pads holding their pictures) equals a reviewed golden, and
  roadworks with Ok there reach the server as a new report at the centre.

The scripts wait on the screen, never for a fixed time: a tap is followed by a change of
the region it redraws or by a colour only the awaited state has; the runs that send a
report go on until the server has logged it. Every run must end as asked (exit 3). --update rewrites the goldens (review them first).
Exit status 77 when openssl or ImageMagick is missing.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
import host_runs  # noqa: E402
from host_runs import RIGHT_COLUMN, picture_centre, set_settings  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SERVICES = os.path.join(SOURCE, "tests", "services")
sys.path.insert(0, SERVICES)
import talk_runs  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
GOLDENS = os.path.join(HERE, "goldens")

# The map's centre as the settings keep it (twice the map units). At level 10 a step of
# 1,000 map units is a pixel across and about 1.49 pixels up (map y grows north), and the
# view's centre lies at (240, 600), as the first marker runs measured.
CENTRE = (137319648, 573926936)
STEP = 1000
LEVEL = 10
CENTRE_PIXEL = (240, 600)
Y_PIXELS_PER_STEP = 1.49


def map_point(dx, dy):
    return CENTRE[0] // 2 + dx * STEP, CENTRE[1] // 2 - dy * STEP


def pixel_of(dx, dy):
    return CENTRE_PIXEL[0] + dx, int(round(CENTRE_PIXEL[1] + dy * Y_PIXELS_PER_STEP))


def encode_x(x):
    return ((2 * x + 0x80000000) & 0xFFFFFFFF) >> 9


def encode_y(y):
    return ((2 * y + 0x40000000) & 0xFFFFFFFF) >> 8


# {offset in steps from the centre, kind, lanes, text}: an accident and a speed camera near
# the top, roadworks and another warning below them, and a second accident 10 pixels beside
# the other warning, which the declutter of this zoom leaves out.
EVENTS = [
    ((-120, -268), 1, 0, ""),
    ((100, -268), 2, 0, ""),
    ((-120, -134), 3, 5, "Baustelle"),
    ((100, -134), 4, 0, "Glatteis"),
    ((110, -128), 1, 0, ""),
]
ROADWORKS = pixel_of(-120, -134)


def script(now):
    added = []
    for (dx, dy), kind, lanes, text in EVENTS:
        x, y = map_point(dx, dy)
        added.append({"x": encode_x(x), "y": encode_y(y), "kind": kind, "lanes": lanes, "time": now - 600,
                      "text": text})
    return {"events": {"requests": [[{"update": 1, "full": 1, "added": added}]]}}


class EventsServer:
    def __init__(self, work, certs, name, content):
        self.log = os.path.join(work, name + "-server.jsonl")
        path = os.path.join(work, name + "-script.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(content, f)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SERVICES, "services_peer.py"), "--cert", os.path.join(certs, "good.crt"),
             "--key", os.path.join(certs, "server.key"), "--log", self.log, "--script", path,
             "--lifetime", str(300 * SCALE), "--plugin", os.path.join(SERVICES, "road_events_channel.py"),
             "--plugin", os.path.join(SERVICES, "jams_channels.py")],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def entries(self, key):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line)[key] for line in f if line.endswith("\n") and '"%s"' % key in line]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def prepare(root, server, certs):
    set_settings(talk_runs.settings_file(root), {
        "ServicesHost": "localhost", "ServicesPort": str(server.port),
        "ServicesCaFile": os.path.join(certs, "ca.crt"), "CanUseInternetForServices": "0",
        "EnableEvents": "1", "ShowJams": "0", "UseJams": "0", "FriendsServiceEnabled": "0",
        "QuitPromptDontAsk": "1", "MapXc": str(CENTRE[0]), "MapYc": str(CENTRE[1]), "MapZoom": str(LEVEL),
        "MapTilt": "0", "MapView": "0", "KeepVisible": "0"})


def marker_colour(pixel):
    return "change %d %d 4 4\n" % (pixel[0] - 2, pixel[1] - 2)


# A pixel of each drawn marker's disc in its colour: the accident, the speed camera, the
# roadworks and the other warning.
MARKERS_SHOWN = "".join("colour %d %d 1 1 %s\n" % (x, y, colour) for x, y, colour in (
    (112, 201, "d2322d"), (332, 201, "e09a10"), (112, 400, "1c64c8"), (332, 400, "1e8c3c")))
# The map's menu button once the map is up; the page title between the title bar's buttons.
MAP_SHOWN = "colour 27 771 1 1 194373\n"
TITLE = "change 130 4 205 36\n"
# The jams button, then "Turn on" in its menu; then the markers show.
TURN_ON = MAP_SHOWN + "tap 321 27\nchange 200 360 80 16\ntap 240 368\n" + marker_colour(ROADWORKS) + MARKERS_SHOWN
# The roadworks marker opens its balloon above it.
OPEN_INFO = "tap %d %d\nchange %d %d 20 20\n" % (ROADWORKS + (ROADWORKS[0] + 16, ROADWORKS[1] - 58))
# The new event page: the chosen accident pad, grey below its picture, which the pad holds.
PADS_SHOWN = "colour 30 130 1 1 b7b7b7\n"
# The info page, with the event's picture in its own column at the body's left.
INFO_SHOWN = TITLE + "colour 24 104 1 1 1c64c8\n"
# The map's road-event button (found by its picture in the markers run's shot), the
# roadworks pad of the new event page's type row and its Ok button.
EVENT_PICTURE = "mb_event"
ROADWORKS_TYPE = (296, 95)
OK_BUTTON = (452, 21)


def run_until_reported(host, root, out_path, events, screenshot, server):
    """Runs the host over the script and on until the server has logged a report (or the
    program ended by itself), then ends it; its exit status."""
    program = talk_runs.start_host(host, root, out_path, events, screenshot, run_for=600 * SCALE)
    talk_runs.wait_until(lambda: server.entries("events_report"), 120 * SCALE, program)
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
    return talk_runs.finish(program, 120 * SCALE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--balloon", default=None, help="x,y of the balloon's body (default: above the marker)")
    args = parser.parse_args()
    if not shutil.which("compare") or not shutil.which("convert"):
        print("ImageMagick is missing")
        return 77

    work = tempfile.mkdtemp(prefix="kestrun-road-events-")
    failures = []
    server = None
    try:
        certs = host_runs.test_certificates(work)
        if certs is None:
            print("openssl could not make the test certificates")
            return 77
        fresh = os.path.join(work, "fresh")
        subprocess.run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "1"],
                       capture_output=True, timeout=120 * SCALE, check=False)
        if not talk_runs.settings_file(fresh):
            failures.append("the fresh root has no settings file")
            return 1

        balloon = (ROADWORKS[0] + 26, ROADWORKS[1] - 48)
        if args.balloon:
            balloon = tuple(int(v) for v in args.balloon.split(","))
        runs = [
            ("markers", TURN_ON, "road_event_markers.png"),
            ("info", TURN_ON + OPEN_INFO + "tap %d %d\n" % balloon + INFO_SHOWN, "road_event_info.png"),
            ("new-page", lambda button: TURN_ON + "tap %d %d\n" % button + TITLE + PADS_SHOWN, "road_event_new.png"),
        ]
        shots = {}
        event_button = None
        for name, events, golden in runs:
            if callable(events):
                if not event_button:
                    failures.append("%s: the map's event button was not found" % name)
                    continue
                events = events(event_button)
            root = os.path.join(work, name)
            shutil.copytree(fresh, root)
            server = EventsServer(work, certs, name, script(int(time.time())))
            prepare(root, server, certs)
            events_file = talk_runs.write_script(work, name + ".events", events)
            shot = os.path.join(work, name + ".png")
            status = talk_runs.finish(
                talk_runs.start_host(args.host, root, os.path.join(work, name + ".txt"), events_file, shot),
                120 * SCALE)
            if status != 3:
                failures.append("%s: exit status %r" % (name, status))
            if not os.path.exists(shot):
                failures.append("%s: no screenshot" % name)
                continue
            shots[name] = (shot, golden)
            if name == "markers":
                event_button = picture_centre(shot, args.content, EVENT_PICTURE, within=RIGHT_COLUMN)
            if not server.entries("events_request"):
                failures.append("%s: the client asked the server for no events" % name)
            server.stop()
            server = None

        # The verdict: Confirm on the page, logged by the server at the roadworks' point.
        root = os.path.join(work, "confirm")
        shutil.copytree(fresh, root)
        server = EventsServer(work, certs, "confirm", script(int(time.time())))
        prepare(root, server, certs)
        confirm = TURN_ON + OPEN_INFO + "tap %d %d\n" % balloon + INFO_SHOWN + "tap 122 161\n" + TITLE + MARKERS_SHOWN
        events_file = talk_runs.write_script(work, "confirm.events", confirm)
        status = run_until_reported(args.host, root, os.path.join(work, "confirm.txt"), events_file,
                                    os.path.join(work, "confirm.png"), server)
        if status != 3:
            failures.append("confirm: exit status %r" % status)
        x, y = map_point(*EVENTS[2][0])
        reports = server.entries("events_report")
        if [(r["type"], r["x"], r["y"]) for r in reports] != [(0, encode_x(x), encode_y(y))]:
            failures.append("confirm: the server got %r" % reports)
        # Back on the map, which shows the markers as before.
        if os.path.exists(os.path.join(work, "confirm.png")):
            shots["confirm"] = (os.path.join(work, "confirm.png"), "road_event_markers.png")
        else:
            failures.append("confirm: no screenshot")

        # A new event: the map's event button, with no cursor and no position, opens the new
        # event page for the view's centre, where no event lies; roadworks and Ok there reach
        # the server as one new report (type 2) of roadworks without lanes at the centre.
        if not event_button:
            failures.append("new: the map's event button was not found")
        else:
            root = os.path.join(work, "new")
            shutil.copytree(fresh, root)
            server.stop()
            server = EventsServer(work, certs, "new", script(int(time.time())))
            prepare(root, server, certs)
            # The page's title, then its type caption, then the map's markers again.
            new = (TURN_ON + "tap %d %d\n" % event_button + TITLE +
                   "tap %d %d\nchange 8 48 464 20\n" % ROADWORKS_TYPE +
                   "tap %d %d\n" % OK_BUTTON + TITLE + MARKERS_SHOWN)
            events_file = talk_runs.write_script(work, "new.events", new)
            status = run_until_reported(args.host, root, os.path.join(work, "new.txt"), events_file,
                                        os.path.join(work, "new.png"), server)
            if status != 3:
                failures.append("new: exit status %r" % status)
            x, y = map_point(0, 0)
            reports = [(r["type"], r["x"], r["y"], r.get("kind"), r.get("lanes"), r.get("text"))
                       for r in server.entries("events_report")]
            if reports != [(2, encode_x(x), encode_y(y), 3, 0, "")]:
                failures.append("new: the server got %r" % reports)

        for name, (shot, golden) in shots.items():
            reference = os.path.join(GOLDENS, golden)
            if args.update and name != "confirm":
                os.makedirs(GOLDENS, exist_ok=True)
                shutil.copyfile(shot, reference)
                print("golden written: " + reference)
                continue
            # The status bar's clock is left out: it shows the time of the run.
            masked, masked_reference = os.path.join(work, name + "-masked.png"), os.path.join(work, name + "-ref.png")
            for source, target in ((shot, masked), (reference, masked_reference)):
                subprocess.run(["convert", source, "-fill", "black", "-draw", "rectangle 408,0 479,56", target],
                               check=True)
            count = talk_runs_differing(masked, masked_reference)
            if count != 0:
                failures.append("%s differs from %s in %s pixels (run: %s)" % (name, reference, count, shot))
    finally:
        if server and server.process.poll() is None:
            server.stop()
        for failure in failures:
            print("FAIL: " + failure)
        if failures:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def talk_runs_differing(a, b):
    made = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(made.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


if __name__ == "__main__":
    sys.exit(main())
