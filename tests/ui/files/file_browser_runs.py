#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts:
the main menu, Settings, Tracks, then a tap on the track folder field opens the folder
browser at "My device"; a tap on "KestrunContent" enters it, and the select button of
"Speedcams" confirms that folder. Back to the map, the settings file holds the chosen folder
as TracksFolder and the folder that was shown as the browser's remembered folder. With the
demo track chosen as the GPS source, the GPS settings' track file field opens the file
browser in the tracks folder, where a tap on a track file chooses it as GpsDemoTrack; the
same browser left with Back changes nothing in the settings file. The host's screenshot at
the end of a run that leaves a browser open equals a reviewed golden. Each run starts once the
map's menu button is drawn, and each step waits for the screen to change; a wait that timed
out fails the run.
"""

import argparse
import concurrent.futures
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host"))
from host_runs import MAP_SHOWN, differing_pixels, run, set_setting, settings_value  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")
MENU = (28, 772)
SETTINGS = (85, 420)
TRACKS = (395, 700)
FOLDER_FIELD = (240, 320)
CONTENT_ROW = (240, 189)
SPEEDCAMS_SELECT = (455, 229)
GPS_BUTTON = (264, 27)
GPS_MENU_SETTINGS = (240, 440)
TRACK_FILE_FIELD = (240, 321)
FIRST_FILE_ROW = (240, 168)
TRACK_NAME = "Morning drive.gpx"
# 2026-03-14 09:26 UTC, shown in a host run under TZ=UTC.
TRACK_TIME = 1773480360
# A quit with the settings menu and a page under the browser closes each window with a back
# key before the exit question: the program ends itself (exit 3).
BROWSER_OPEN_EXITS = (3,)


def step(point):
    return ["tap %d %d" % point, "change 0 0 480 800", "wait 300"]


def back():
    return ["back", "change 0 0 480 800", "wait 300"]


def script(*parts):
    lines = [MAP_SHOWN]
    for part in parts:
        lines += part
    return "\n".join(lines) + "\n"


OPEN_BROWSER = step(MENU) + step(SETTINGS) + step(TRACKS) + step(FOLDER_FIELD)


def headless(args, fresh, work, name, events_text, screenshot=True, prepare=None):
    root = os.path.join(work, name)
    shutil.copytree(fresh, root, symlinks=True)
    if prepare:
        prepare(root)
    events = os.path.join(work, name + ".txt")
    with open(events, "w") as f:
        f.write(events_text)
    shot = os.path.join(work, name + ".png")
    command = [args.host, "--headless", "--root", root, "--events", events]
    if screenshot:
        command += ["--screenshot", shot]
    made = run(command, timeout=300, env=dict(os.environ, TZ="UTC"))
    # The host goes on after a wait that timed out: the step after it may have missed.
    if "event script line" in made.stderr:
        made.returncode = -1
    return root, shot, made


def with_demo_track(root):
    """The demo track as the GPS source and one track file in the tracks folder."""
    set_setting(root, "GpsSource", "3")
    data = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore"))[0]
    tracks = os.path.join(data, "KestrunContent", "Tracks")
    os.makedirs(tracks, exist_ok=True)
    track = os.path.join(tracks, TRACK_NAME)
    with open(track, "w") as f:
        f.write("<gpx/>")
    os.utime(track, (TRACK_TIME, TRACK_TIME))


OPEN_TRACK_FILE = step(GPS_BUTTON) + step(GPS_MENU_SETTINGS) + step(TRACK_FILE_FIELD)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    if not shutil.which("compare"):
        print("ImageMagick's compare is missing")
        return 77

    work = tempfile.mkdtemp(prefix="kestrun-file-browser-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        data = glob.glob(os.path.join(fresh, "Applications", "Data", "*", "Data", "IsolatedStore"))[0]
        data_device = "\\" + os.path.relpath(data, fresh).replace("/", "\\")

        # The runs, each on its own copy of the fresh root, mostly wait on the program: they
        # go at the same time, and their results are checked in turn below.
        shot_runs = [
            ("my-device", [OPEN_BROWSER], "folder-browser-my-device.png", None),
            ("content", [OPEN_BROWSER, step(CONTENT_ROW)], "folder-browser-content.png", None),
            ("track-file", [OPEN_TRACK_FILE], "file-browser-track-file.png", with_demo_track),
        ]
        setting_runs = [
            ("choose", script(OPEN_BROWSER, step(CONTENT_ROW), step(SPEEDCAMS_SELECT), back(), back(), back()), None),
            ("open-track", script(OPEN_TRACK_FILE, step(FIRST_FILE_ROW), back()), with_demo_track),
            ("cancel-track", script(OPEN_TRACK_FILE, back(), back()), with_demo_track),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(shot_runs) + len(setting_runs)) as pool:
            shots = [pool.submit(headless, args, fresh, work, name, script(*parts), prepare=prepare)
                     for name, parts, _, prepare in shot_runs]
            settings = {name: pool.submit(headless, args, fresh, work, name, events_text, screenshot=False,
                                          prepare=prepare)
                        for name, events_text, prepare in setting_runs}

        for (name, _, golden, _), done in zip(shot_runs, shots):
            _, shot, made = done.result()
            if made.returncode not in BROWSER_OPEN_EXITS or not os.path.exists(shot):
                failures.append("%s: exit %d %s" % (name, made.returncode, (made.stdout + made.stderr)[-400:]))
                continue
            if os.environ.get("KESTRUN_UPDATE_GOLDEN"):
                shutil.copyfile(shot, os.path.join(GOLDENS, golden))
            differing = differing_pixels(shot, os.path.join(GOLDENS, golden))
            if differing != 0:
                failures.append("%s: the screenshot %s differs from %s in %d pixels" % (name, shot, golden, differing))

        root, _, made = settings["choose"].result()
        if made.returncode != 3:
            failures.append("choose: exit %d %s" % (made.returncode, (made.stdout + made.stderr)[-400:]))
        chosen = settings_value(root, "TracksFolder")
        if chosen != data_device + "\\KestrunContent\\Speedcams":
            failures.append("choose: TracksFolder is %r" % chosen)
        remembered = settings_value(root, "BrowserPaths")
        if remembered != "[folderBrowser] " + data_device + "\\KestrunContent":
            failures.append("choose: BrowserPaths is %r" % remembered)

        root, _, made = settings["open-track"].result()
        if made.returncode != 3:
            failures.append("open-track: exit %d %s" % (made.returncode, (made.stdout + made.stderr)[-400:]))
        tracks = data_device + "\\KestrunContent\\Tracks"
        for key, expected in [("GpsDemoTrack", tracks + "\\" + TRACK_NAME),
                              ("BrowserPaths", "[DemoTrack] " + tracks), ("BrowserFilters", "[DemoTrack] 0")]:
            if settings_value(root, key) != expected:
                failures.append("open-track: %s is %r, not %r" % (key, settings_value(root, key), expected))

        root, _, made = settings["cancel-track"].result()
        if made.returncode != 3:
            failures.append("cancel-track: exit %d %s" % (made.returncode, (made.stdout + made.stderr)[-400:]))
        for key in ("GpsDemoTrack", "BrowserPaths", "BrowserFilters"):
            if settings_value(root, key) not in ("", None):
                failures.append("cancel-track: %s is %r" % (key, settings_value(root, key)))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
