#!/usr/bin/python3
"""Guidance in the built-in voice on the default content, through the real program: a fresh
device root of the tests' content (the first start answered) keeps the voice it was given,
the default pack in the install folder's "wav" folder. An automation script plans a route in
the sample town from Church Street to Lake Road and turns the GPS on; the headless host
replays a drive up Church Street, right into Lake Road and along it to the destination
(GPX written here, turned into NMEA by gpsbabel), and writes what it plays to --sound.

The samples are found in the sound file by their frames; sox tells where the sound starts.
What is heard is checked against the rules as a reading of its own gives them
(voice_rules_reference.py over the built-in script): every prompt is a sentence the script
says for some message, or one of the program's event samples; the route is announced, the
found position is, and "RouteEnd" is the last prompt, after the car came within 100 m of the
destination. When the sample map's streets meet at shared nodes (a routable map), the turn
is announced in the rules' order, the normal prompt ("in" a distance "Right") before the short
one ("Right"), the short one before the car reaches the corner, and the car never leaves the
route; on a map without a road graph the route is a straight leg, which the car leaves: each
new route from the car comes at least 5 s after the last and after "RouteOut". The screenshot of the map at the end
goes to --shots.
Exit 77 (skipped) without gpsbabel or sox.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))
sys.path.insert(0, HERE)
from host_runs import (content_folder, drive_until_heard, frames_of, heard_prompts, install_wav_folder,  # noqa: E402
                       nmea_track, samples_of, set_settings, settings_file)

import voice_rules_reference as reference  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
EARTH = 6371000.0
SPEED = 20.0
# The replay runs this many times faster than the fixes' own time.
GPS_SPEED = 1
# Church Street runs north at this longitude, Lake Road east at this latitude.
CHURCH_LON, LAKE_LAT = 11.5040, 48.1060
START = (48.1032, CHURCH_LON)
CORNER = (LAKE_LAT, CHURCH_LON)
END = (LAKE_LAT, 11.5110)
EVENTS = ("GPSConnected", "GPSPoor", "GPSMissing", "RouteOut", "RouteCalculated", "RouteViaPoint", "RouteEnd")


def metres(a, b):
    cos = math.cos(math.radians((a[0] + b[0]) / 2))
    return math.hypot(math.radians(b[0] - a[0]) * EARTH, math.radians(b[1] - a[1]) * EARTH * cos)


def drive():
    """(lat, lon, course, speed, metres along) a second apart, then standing at the end."""
    fixes = []
    first = metres(START, CORNER)
    total = first + metres(CORNER, END)
    along = 0.0
    while along <= total:
        if along <= first:
            t = along / first
            fixes.append((START[0] + t * (CORNER[0] - START[0]), CHURCH_LON, 0, SPEED, along))
        else:
            t = (along - first) / (total - first)
            fixes.append((LAKE_LAT, CORNER[1] + t * (END[1] - CORNER[1]), 90, SPEED, along))
        along += SPEED
    fixes += [(END[0], END[1], 90, 0.0, total)] * 10
    return fixes, first


def routable(osm):
    """Whether the drive's two streets meet in the map: a node that ways of both names hold."""
    names = {}
    for way in ET.parse(osm).getroot().iter("way"):
        tags = {tag.get("k"): tag.get("v") for tag in way.iter("tag")}
        if "highway" in tags:
            for nd in way.iter("nd"):
                names.setdefault(nd.get("ref"), set()).add(tags.get("name"))
    return any({"Church Street", "Lake Road"} <= street for street in names.values())


def sentences(script):
    """Every sample list the script gives a manoeuvre or the follow prompt said alone (this
    drive links no two prompts and takes no ramp), over every stage and distance band."""
    rules = {"rules": [], "blocks": {}}
    reference.parse(script, rules)
    distances = list(range(-5, 3000, 5)) + list(range(3000, 600000, 499))
    out = set()
    for msg in [1 << k for k in range(10)] + [1024]:
        for exit_num in range(7) if msg == 256 else (0,):
            out.add(tuple(reference.names(rules, [msg, 1, exit_num, 0, 0, 0, 0, -1])))
            for stage in (2, 4, 8):
                for dist in distances:
                    out.add(tuple(reference.names(rules, [msg, stage, exit_num, 0, 0, 0, dist, -1])))
    out.discard(())
    return out


def sound_starts(path, work):
    """Where sox finds the first sound in the file, in seconds."""
    trimmed = os.path.join(work, "trimmed.wav")
    subprocess.run(["sox", path, trimmed, "silence", "1", "0.001", "0.1%"], check=True)
    total = float(subprocess.run(["soxi", "-D", path], capture_output=True, text=True, check=True).stdout)
    rest = float(subprocess.run(["soxi", "-D", trimmed], capture_output=True, text=True, check=True).stdout)
    return total - rest


def run_drive(args, root, work, fixes, end_sample):
    nmea = nmea_track(work, "drive", fixes)
    sound = os.path.join(work, "drive.wav")
    shot = os.path.join(args.shots, "arrival.png") if args.shots else os.path.join(work, "arrival.png")
    drive_until_heard([args.host, "--headless", "--root", root, "--gps", nmea, "--sound", sound,
                       "--screenshot", shot], sound, end_sample, len(fixes) / GPS_SPEED + 30,
                      os.path.join(work, "host.txt"), SCALE)
    return sound


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--osm", required=True, help="the sample map's OSM file")
    parser.add_argument("--shots", help="a folder for the screenshots")
    args = parser.parse_args()
    for tool in ("gpsbabel", "sox", "soxi"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (scripts/setup installs it)" % tool)
            return 77
    work = tempfile.mkdtemp(prefix="kestrun-default-voice-")
    failures = []
    try:
        root = os.path.join(work, "root")
        made = subprocess.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                              capture_output=True, text=True, timeout=120 * SCALE)
        content = content_folder(root)
        if made.returncode != 3 or not content:
            print(made.stdout + made.stderr)
            return 1
        wav = install_wav_folder(root)
        if not wav:
            print("the installed content has no wav folder")
            return 1
        rate, samples = samples_of(wav)
        set_settings(settings_file(root), {
            "GpsSource": "2", "CanUseInternetForServices": "0", "EnableKestrunJams": "0",
            "EnableKestrunFriends": "0", "RoutingAMN": "2", "LoadActiveRoute": "0", "ScanCOMPorts": "0"})
        instructions = os.path.join(content, "Instructions")
        os.makedirs(instructions, exist_ok=True)
        with open(os.path.join(instructions, "route.txt"), "w", encoding="utf-8") as f:
            f.write("routeStart %.4f, %.4f\nrouteGoTo %.4f, %.4f\nGPS on\n" % (START + END))

        fixes, corner_along = drive()
        sound = run_drive(args, root, work, fixes, samples["RouteEnd"])
        r, channels, data = frames_of(sound)
        if (r, channels) != (rate, 1):
            failures.append("the sound file is %d Hz, %d channels" % (r, channels))
            return 1
        prompts = heard_prompts(data, samples, rate, EVENTS)
        print("heard:\n  " + "\n  ".join("%.2f s: %s" % (t, " ".join(n)) for t, _, n in prompts))
        if not prompts:
            failures.append("nothing was said")
            return 1
        start = sound_starts(sound, work)
        if abs(start - prompts[0][0]) > 0.05:
            failures.append("sox hears the first sound at %.2f s, the first prompt starts at %.2f s"
                            % (start, prompts[0][0]))

        with open(os.path.join(HERE, "..", "..", "nav", "BuiltInVoiceScript.cpp"), encoding="utf-8") as f:
            source = f.read()
        said = sentences(source[source.index('R"voice(') + 8:source.index(')voice"')])
        spoken = [n for _, _, n in prompts]
        for names in spoken:
            if not (len(names) == 1 and names[0] in EVENTS) and tuple(names) not in said:
                failures.append("%s is no sentence of the rules" % " ".join(names))
        if ["RouteCalculated"] not in spoken or ["GPSConnected"] not in spoken:
            failures.append("the route or the found position is not announced")
        if spoken[-1] != ["RouteEnd"] or spoken.count(["RouteEnd"]) != 1:
            failures.append("the arrival is not the last prompt, once")

        # Fix i is replayed about i / GPS_SPEED seconds after the first: GPSConnected, at the
        # first fix, sets the clock.
        t0 = next(t for t, _, n in prompts if n == ["GPSConnected"])
        total = fixes[-1][4]
        arrival = next(t for t, _, n in prompts if n == ["RouteEnd"])
        near = next(i for i, f in enumerate(fixes) if total - f[4] < 100)
        if (arrival - t0) * GPS_SPEED < near - 1.5:
            failures.append("the arrival is told %.1f s after the first fix, before the car is near" % (arrival - t0))
        turns = [(t, n) for t, _, n in prompts if n[0] not in EVENTS and "Right" in n]
        if routable(args.osm):
            corner = next(i for i, f in enumerate(fixes) if f[4] >= corner_along)
            stages = [" ".join(n) for _, n in turns]
            if len(turns) < 2 or stages[-1] != "Right" or not re.match(r"in( \w+)+ meters Right$", stages[-2]):
                failures.append("the turn's prompts were %s, not the normal and then the short one" % stages)
            elif (turns[-1][0] - t0) * GPS_SPEED > corner + SCALE:
                failures.append("the short prompt starts %.1f s after the first fix, after the corner (fix %d)"
                                % (turns[-1][0] - t0, corner))
            if ["RouteOut"] in spoken:
                failures.append("the car left the route on its own streets")
        else:
            print("the sample map has no road graph: the route is a straight leg")
            # Up Church Street the car leaves each straight leg again: a new route 5 s after
            # the last one came, not one a fix (the sound's time line lags by what plays
            # before).
            routes = [t for t, _, n in prompts if n == ["RouteCalculated"]]
            if any(b - a < 3.5 for a, b in zip(routes[1:], routes[2:])):
                failures.append("new routes came closer than 5 s apart: %s" % routes)
            # Leaving a route is told before its new route.
            told = [n[0] for n in spoken if n[0] in ("RouteOut", "RouteCalculated")]
            if told != ["RouteCalculated"] + ["RouteOut", "RouteCalculated"] * (len(told) // 2):
                failures.append("the new routes and the leavings told: %s" % told)
            if turns:
                failures.append("a straight leg has turn prompts: %s" % turns)
    finally:
        for failure in failures:
            print("FAILED: " + failure)
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept " + work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
