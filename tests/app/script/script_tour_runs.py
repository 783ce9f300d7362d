#!/usr/bin/python3
"""An automation script through the real program: a fresh device root gets
Instructions\\tour.txt beside its maps folder (move to the sample town, zoom, four drags, a
screen bitmap after each), and the headless host runs it. The bitmaps must be 480 x 800
BMP files that Pillow and ImageMagick's identify read, each shifted from the one before as
its drag says (phase correlation, within a pixel), the last one equal to the host's
--screenshot PNG (ImageMagick's compare, AE 0), and Results\\tour must hold nothing else.
The host is told to quit once the last bitmap is in place.

A second script plans a route through the town with the real navigation session: it goes
on only when the session reports the new route (and again after routeUseToll recalculates
it), dumps the data fields and ends with a bitmap; the avoidance must be stored.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host"))
from host_runs import set_settings, settings_file  # noqa: E402

WIDTH, HEIGHT = 480, 800
# A quarter of the screen: the default drag value.
DX, DY = WIDTH // 4, HEIGHT // 4
TOUR = """; A tour of the sample town, one screen bitmap after each drag.
view3D off
move 48.1060, 11.5100
zoom 3
dumpScreen 0
tapAndHold
drag left
dumpScreen 1
tapAndHold
drag up
dumpScreen 2
tapAndHold
drag right
dumpScreen 3
tapAndHold
drag down
sleep 1
dumpScreen 4
"""
ROUTE = """routeStart 48.1000, 11.5000
routeGoTo 48.1120, 11.5200
routeUseToll on
dumpAll
dump nosuchfield
"""
ROUTE_END = """dumpScreen done
"""
# What the map content moves by from one bitmap to the next.
SHIFTS = [(-DX, 0), (0, -DY), (DX, 0), (0, DY)]
# Sanitizer builds run several times slower.
SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))


def content_folder(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore", "KestrunContent"))
    return found[0] if found else None


def gray_map_area(path):
    # The map between the status line, the button column and the menu button.
    pixels = np.asarray(Image.open(path).convert("L"), dtype=np.float64)
    return pixels[60:HEIGHT - 60, 10:WIDTH - 60]


def phase_shift(a, b):
    window = np.hanning(a.shape[0])[:, None] * np.hanning(a.shape[1])[None, :]
    fa = np.fft.fft2((a - a.mean()) * window)
    fb = np.fft.fft2((b - b.mean()) * window)
    cross = fb * np.conj(fa)
    cross /= np.abs(cross) + 1e-12
    surface = np.fft.ifft2(cross).real
    y, x = np.unravel_index(np.argmax(surface), surface.shape)
    if y > surface.shape[0] // 2:
        y -= surface.shape[0]
    if x > surface.shape[1] // 2:
        x -= surface.shape[1]
    return int(x), int(y)


def run_tour(host, fresh, work, attempt):
    root = os.path.join(work, "tour%d" % attempt)
    shutil.copytree(fresh, root, symlinks=True)
    content = content_folder(root)
    os.makedirs(os.path.join(content, "Instructions"))
    with open(os.path.join(content, "Instructions", "tour.txt"), "w", encoding="utf-8") as f:
        f.write(TOUR)
    results = os.path.join(content, "Instructions", "Results")
    last = os.path.join(results, "tour", "4.bmp")
    screenshot = os.path.join(work, "screenshot%d.png" % attempt)
    out = open(os.path.join(work, "out%d.txt" % attempt), "w")
    program = subprocess.Popen([host, "--headless", "--size", "%dx%d" % (WIDTH, HEIGHT), "--root", root,
                                "--screenshot", screenshot], stdout=out, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 120 * SCALE
    # The bitmap appears whole (it is renamed into place) once the last step ran.
    while not os.path.exists(last) and program.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if program.poll() is None:
        program.send_signal(signal.SIGTERM)
    try:
        status = program.wait(timeout=60 * SCALE)
    except subprocess.TimeoutExpired:
        program.kill()
        status = program.wait()
    out.close()
    return root, results, screenshot, status


def setting(path, key):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            name, _, value = line.partition("=")
            if name.strip() == key:
                return value.strip()
    return None


def run_route(host, fresh, work):
    """The route script; its failures."""
    root = os.path.join(work, "route")
    shutil.copytree(fresh, root, symlinks=True)
    # Online services allowed without asking, and off: the route needs no answer.
    set_settings(settings_file(root), {"CanUseInternetForServices": "0", "EnableKestrunJams": "0",
                                       "EnableKestrunFriends": "0", "RoutingAvoidTollRoads": "0"})
    instructions = os.path.join(content_folder(root), "Instructions")
    os.makedirs(instructions)
    for name, text in (("route.txt", ROUTE), ("zz_end.txt", ROUTE_END)):
        with open(os.path.join(instructions, name), "w", encoding="utf-8") as f:
            f.write(text)
    done = os.path.join(instructions, "Results", "zz_end", "done.bmp")
    with open(os.path.join(work, "route_out.txt"), "w") as out:
        program = subprocess.Popen([host, "--headless", "--root", root], stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 120 * SCALE
        while not os.path.exists(done) and program.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=60 * SCALE)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
    with open(os.path.join(work, "route_out.txt"), encoding="utf-8", errors="replace") as f:
        printed = f.read()
    failures = []
    if not os.path.exists(done):
        return ["route: the scripts did not get past the route: " + printed[-400:]]
    gauges = os.path.join(instructions, "Results", "route", "Gauges.txt")
    with open(gauges, encoding="utf-8", newline="") as f:
        rows = f.read().split("\r\n")
    if rows[-1] != "" or len(rows) < 2 or any(len(row.split("\t")) != 3 for row in rows[:-1]):
        failures.append("route: Gauges.txt is not lines of title, value and unit: %r" % rows[:3])
    if setting(settings_file(root), "RoutingAvoidTollRoads") != "1":
        failures.append("route: RoutingAvoidTollRoads is %s" % setting(settings_file(root), "RoutingAvoidTollRoads"))
    if "Gauge not found: nosuchfield" not in printed:
        failures.append("route: the unknown field was not reported: " + printed[-400:])
    return failures


def clock_turned(first, second):
    return int(os.path.getmtime(first) // 60) != int(os.path.getmtime(second) // 60)


# The status clock shows minutes. The last bitmap shows the minute it was painted in; the
# screenshot shows the minute of the last presented frame, which stays on the screen until
# the clock's next tick draws another, so a file's time can be a minute past what it shows.
# Both pictures were drawn after the last drag began, which is after the bitmap before the
# last one was written, and before the screenshot was written: when those two files carry
# one minute, so do both clocks. Otherwise a difference may be the clock, and the tour runs
# again.
TOUR_ATTEMPTS = 4


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-script-tour-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = subprocess.run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "1"],
                              capture_output=True, text=True, timeout=120 * SCALE)
        if made.returncode != 3 or not content_folder(fresh):
            print(made.stdout + made.stderr)
            return 1
        for attempt in range(TOUR_ATTEMPTS):
            failures = []
            root, results, screenshot, status = run_tour(args.host, fresh, work, attempt)
            if status != 3:
                failures.append("the program ended with %d" % status)
            names = sorted(os.listdir(results)) if os.path.isdir(results) else []
            if names != ["tour"]:
                failures.append("Results holds %s" % names)
            folder = os.path.join(results, "tour")
            files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
            if files != ["%d.bmp" % i for i in range(5)]:
                failures.append("Results\\tour holds %s" % files)
                break
            paths = [os.path.join(folder, name) for name in files]
            for path in paths:
                with Image.open(path) as image:
                    if image.format != "BMP" or image.size != (WIDTH, HEIGHT):
                        failures.append("%s: Pillow reads %s %s" % (path, image.format, image.size))
                described = subprocess.run(["identify", "-format", "%m %w %h", path], capture_output=True, text=True)
                if described.stdout.split() != ["BMP", str(WIDTH), str(HEIGHT)] and \
                        described.stdout.split() != ["BMP3", str(WIDTH), str(HEIGHT)]:
                    failures.append("%s: identify says %r" % (path, described.stdout + described.stderr))
            for i, wanted in enumerate(SHIFTS):
                found = phase_shift(gray_map_area(paths[i]), gray_map_area(paths[i + 1]))
                if abs(found[0] - wanted[0]) > 1 or abs(found[1] - wanted[1]) > 1:
                    failures.append("%d to %d: shifted by %s, not %s" % (i, i + 1, found, wanted))
            if not os.path.exists(screenshot):
                failures.append("no screenshot")
                break
            compared = subprocess.run(["compare", "-metric", "AE", paths[-1], screenshot, "null:"],
                                      capture_output=True, text=True)
            if compared.stderr.strip() != "0":
                if attempt + 1 < TOUR_ATTEMPTS and clock_turned(paths[-2], screenshot):
                    continue
                failures.append("the last bitmap differs from the screenshot in %s pixels" % compared.stderr.strip())
            break
        failures += run_route(args.host, fresh, work)
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
