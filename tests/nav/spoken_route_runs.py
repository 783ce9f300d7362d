#!/usr/bin/python3
"""Spoken guidance through the real program: a routable map written by the map writer from a
small OSM file (a road north, a left turn at a junction with two side roads, the road west
to a roundabout, out at its second exit),
a voice pack of espeak-ng samples, one WAV per sample name of the built-in voice script, and
an automation script that plans the route from the start over a via point to the
destination, then turns the GPS on. The headless host replays a drive along the route at 50 km/h (GPX written here, turned
into NMEA by gpsbabel), and writes what it plays to --sound, which keeps the run's time
line. Each sample is found in the sound file by its frames, the prompts are the
samples up to each manoeuvre's word, and the drive's fix at each prompt's start is counted from
the first prompt (the long prompt and the found position's "GPSConnected" are both due at the
first fix). The map's plain OSM rendering has no road graph: the map writer's "streets" form
writes the routable map.

Asserted: the turn is announced once at each stage, long ("Prepare" "in" <distance>
"Left"), normal ("in" <distance> "Left") and short ("Left"), then "RouteViaPoint" and
"RouteEnd", in that order, and the roundabout ("Roundabout" "2nd" "exit") between the turn
and the destination, normal and short, timed from its entry (its normal prompt waits until
the via point before it is passed); each prompt starts within one fix of the fix at which the
guidance rules make it due for this drive and the samples' durations (or within one fix
after the prompt before it ended), the destination between 100 m before it and the car's
stop there; the normal prompts name the distance left within a step of their table.
A second drive up the same road with an HDOP of 10.4 says nothing of the turn until the car
stands 20 m before it with an HDOP of 9.6, and then only the short prompt.
Exit 77 (skipped) without espeak-ng or gpsbabel.
"""

import argparse
import concurrent.futures
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import (content_folder, drive_until_heard, frames_of, nmea_track, sample_spans,  # noqa: E402
                       samples_of, set_settings, settings_file)

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
# Fixes a prompt may start from its due fix: one, more under the slower sanitizer builds.
TOLERANCE = max(1.0, SCALE)
# The timed drive is replayed this many fixes a second: the prompts are timed in fixes, and
# a prompt's samples take their own time in the sound file, which the checks count in fixes
# at this rate. Faster replays leave the one fix of tolerance to the sound path's own
# latency (about a second from a prompt falling due to its first sample in the file).
GPS_SPEED = 1
LAT0, LON0 = 48.1000, 11.5000
# The junction lies 1,500 m north of the road's start; the drive starts FIRST m before it.
TURN_LAT = 48.1135
# The road west ends at a roundabout of radius RING m; its second exit, the west arm, leads
# to the destination.
RING_LON = 11.4910
VIA_LON = 11.4955
RING = 30.0
SPEED = 50.0 / 3.6
EARTH = 6371000.0
COS = math.cos(math.radians(TURN_LAT))
RING_CENTRE_LON = RING_LON - math.degrees(RING / (EARTH * COS))
ARM = 250.0
# The drive starts this far before the turn, where the long prompt is due at once.
FIRST = 1300.0
END_LON = RING_CENTRE_LON - math.degrees((RING + ARM) / (EARTH * COS))


def ring_point(degrees):
    """The ring's point at the angle counted anticlockwise from east."""
    a = math.radians(degrees)
    return (TURN_LAT + math.degrees(RING * math.sin(a) / EARTH),
            RING_CENTRE_LON + math.degrees(RING * math.cos(a) / (EARTH * COS)))


def ring_nodes():
    # East (the entry, node 9), then anticlockwise every 45 degrees; north (12) is the first
    # exit, west (14) the second.
    nodes = "".join('  <node id="%d" lat="%.7f" lon="%.7f"/>\n' % ((10 + i,) + ring_point(45 * (i + 1)))
                    for i in range(7))
    north = ring_point(90)
    return nodes + ('  <node id="20" lat="%.7f" lon="%.7f"/>\n  <node id="21" lat="%.7f" lon="%.7f"/>\n'
                    % (north[0] + math.degrees(300 / EARTH), north[1], TURN_LAT, END_LON))

OSM = """<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="hand-written">
  <node id="1" lat="48.1000000" lon="11.5000000"/>
  <node id="2" lat="48.1070000" lon="11.5000000"/>
  <node id="3" lat="48.1135000" lon="11.5000000"/>
  <node id="4" lat="48.1155000" lon="11.5000000"/>
  <node id="5" lat="48.1135000" lon="11.5030000"/>
  <node id="6" lat="48.1135000" lon="11.4980000"/>
  <node id="7" lat="48.1135000" lon="11.4955000"/>
  <node id="8" lat="48.1135000" lon="11.4930000"/>
  <node id="9" lat="48.1135000" lon="11.4910000"/>
""" + ring_nodes() + """  <way id="100"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="secondary"/><tag k="name" v="North Road"/></way>
  <way id="101"><nd ref="3"/><nd ref="4"/><tag k="highway" v="residential"/><tag k="name" v="Hill Lane"/></way>
  <way id="102"><nd ref="3"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="name" v="East Lane"/></way>
  <way id="103"><nd ref="3"/><nd ref="6"/><nd ref="7"/><nd ref="8"/><nd ref="9"/><tag k="highway" v="secondary"/><tag k="name" v="West Road"/></way>
  <way id="104"><nd ref="9"/><nd ref="10"/><nd ref="11"/><nd ref="12"/><nd ref="13"/><nd ref="14"/><nd ref="15"/><nd ref="16"/><nd ref="9"/><tag k="highway" v="secondary"/><tag k="junction" v="roundabout"/></way>
  <way id="105"><nd ref="12"/><nd ref="20"/><tag k="highway" v="residential"/><tag k="name" v="Mill Lane"/></way>
  <way id="106"><nd ref="14"/><nd ref="21"/><tag k="highway" v="secondary"/><tag k="name" v="Far Road"/></way>
</osm>
"""

# What espeak-ng says for the sample names that are not plain words or numbers.
SPOKEN = {
    "1st": "first", "2nd": "second", "3rd": "third", "4th": "fourth", "5th": "fifth",
    "KeepLeft": "keep left", "KeepRight": "keep right", "LeftHi": "sharp left", "RightHi": "sharp right",
    "UTurnLeft": "u turn to the left", "UTurnRight": "u turn to the right", "ToRamp": "to the ramp",
    "kilometers1_4": "a quarter kilometer", "kmh": "kilometers per hour", "pedestrian_crossing": "pedestrians",
    "warning_crossing": "dangerous crossing", "warning_other": "attention", "warning_pol": "speed bump",
    "warning_road": "bad road", "warning_speed": "speed camera", "warning_speedlim": "speed limit",
    "warning_turn": "dangerous turn", "RouteViaPoint": "via point reached", "RouteEnd": "you have arrived",
    "GPSConnected": "GPS on", "GPSDisconnected": "GPS off",
}


def built_in_sample_names(source):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    script = text[text.index('R"voice(') + 8:text.index(')voice"')]
    return sorted(set(re.findall(r'"([^"]+)"', script)))


def metres_north(lat):
    return math.radians(lat - LAT0) * EARTH


def metres_west(lon):
    return math.radians(LON0 - lon) * EARTH * COS


def drive():
    """The fixes of the drive, a second apart: (lat, lon, course, speed, distance along)."""
    north = metres_north(TURN_LAT)
    ring = north + metres_west(RING_LON)
    arc = math.pi * RING
    total = ring + arc + ARM
    fixes = []
    along = north - FIRST
    while along <= total:
        if along <= north:
            fixes.append((LAT0 + math.degrees(along / EARTH), LON0, 0, SPEED, along))
        elif along <= ring:
            west = along - north
            fixes.append((TURN_LAT, LON0 - math.degrees(west / (EARTH * COS)), 270, SPEED, along))
        elif along <= ring + arc:
            degrees = math.degrees((along - ring) / RING)
            lat, lon = ring_point(degrees)
            fixes.append((lat, lon, int(round(360 - degrees)) % 360, SPEED, along))
        else:
            west = along - ring - arc
            fixes.append((TURN_LAT, RING_CENTRE_LON - math.degrees((RING + west) / (EARTH * COS)), 270, SPEED,
                          along))
        along += SPEED
    for _ in range(8):
        fixes.append((TURN_LAT, END_LON, 270, 0.0, total))
    return fixes


def imprecise_drive():
    """The same drive north up to 20 m before the turn with an HDOP of 10.4, then standing
    there with an HDOP of 9.6: (lat, lon, course, speed, distance along, hdop)."""
    stop = metres_north(TURN_LAT) - 20
    fixes = [f + (10.4,) for f in drive() if f[4] < stop]
    return fixes + [(LAT0 + math.degrees(stop / EARTH), LON0, 0, 0.0, stop, 9.6)] * 40


EVENTS = ("GPSConnected", "GPSDisconnected", "RouteViaPoint", "RouteEnd")
# The words a manoeuvre prompt ends with.
TERMINALS = ("Left", "Right", "KeepLeft", "KeepRight", "LeftHi", "RightHi", "UTurnLeft", "UTurnRight",
             "Roundabout", "exit", "ToRamp")
# The roundabout's words: its second exit.
RING_EXIT = ["Roundabout", "2nd", "exit"]
# The words that may follow a manoeuvre's word in its prompt: the exit and the ramp.
SUFFIXES = ("1st", "2nd", "3rd", "4th", "5th", "exit", "ToRamp")


def prompts_in(sound, samples, rate):
    """The prompts of the sound: runs of samples each starting where the last ended (within
    10 ms), as (start seconds, [names])."""
    heard = sample_spans(sound, samples)
    # A prompt runs to its manoeuvre's word; the route and GPS events are prompts of one
    # sample. A loaded machine may pause inside a prompt, so the words are joined by the
    # grammar, not by their gaps.
    prompts = []
    open_prompt = False
    for start, end, name in heard:
        suffix = prompts and name in SUFFIXES and prompts[-1][1][-1] not in EVENTS
        if (open_prompt or suffix) and name not in EVENTS:
            prompts[-1][1].append(name)
        else:
            prompts.append([start / rate, [name]])
        open_prompt = name not in EVENTS and name not in TERMINALS
    return prompts


def at_speed(seconds):
    """The rules' distance covered at the drive's speed (RoutingAMN 2: no extra seconds)."""
    return math.floor(SPEED * seconds)


def check_prompts(prompts, fixes, samples, rate, gps_speed):
    """Each prompt against the fix at which the guidance rules make it due: it starts within
    one fix of that, or within one fix after the prompt before it ended. The sound file's
    seconds are counted in fixes at the replay's gps_speed fixes a second."""
    failures = []
    # The first fix: the found position's prompt and the long prompt are both due at it, and
    # the first of them starts at once.
    anchor = prompts[0][0]
    north = metres_north(TURN_LAT)
    via = north + metres_west(VIA_LON)
    entry = north + metres_west(RING_LON)
    total = fixes[-1][4]

    def seconds(names):
        return sum(len(samples[n]) // 2 for n in names) / rate

    def first_fix(due, after=0):
        return next((i for i in range(after, len(fixes)) if due(fixes[i][4])), None)

    turns = [p for p in prompts if p[1][-1] == "Left"]
    kinds = {
        "long": [p for p in turns if p[1][0] == "Prepare"],
        "normal": [p for p in turns if p[1][0] == "in"],
        "short": [p for p in turns if p[1] == ["Left"]],
        "via": [p for p in prompts if p[1] == ["RouteViaPoint"]],
        "end": [p for p in prompts if p[1] == ["RouteEnd"]],
        "ring normal": [p for p in prompts if p[1][0] == "in" and p[1][-3:] == RING_EXIT],
        "ring short": [p for p in prompts if p[1] == RING_EXIT],
    }
    for kind, found in kinds.items():
        if len(found) != 1:
            failures.append("%s prompt heard %d times" % (kind, len(found)))
    if failures:
        return failures
    prompt = {kind: found[0] for kind, found in kinds.items()}
    order = [prompt[k][0] for k in ("long", "normal", "short", "via", "end")]
    if order != sorted(order):
        failures.append("the prompts are not long, normal, short, via point, destination in order")
    # The roundabout: its second exit announced between the turn and the destination.
    ring = [p for p in prompts if p[1][-3:] == RING_EXIT]
    if not ring:
        failures.append("the roundabout's second exit is never announced")
    elif not (prompt["short"][0] < ring[0][0] and ring[-1][0] < prompt["end"][0]):
        failures.append("the roundabout is announced outside the turn and the destination")
    if any(p[1][-1] == "Roundabout" or p[1][0] in SUFFIXES for p in prompts):
        failures.append("a roundabout prompt without its exit")

    # The fix at which each is due by the rules, with the samples' durations.
    t = {kind: seconds(p[1]) for kind, p in prompt.items()}
    due = {
        "long": first_fix(lambda a: at_speed(t["long"] + 80) < north - a < at_speed(t["long"] + 150)),
        "normal": first_fix(lambda a: north - a < at_speed(t["normal"] + 25)),
        "short": first_fix(lambda a: north - a < max(31, at_speed(t["short"] + 4.5))),
        "via": first_fix(lambda a: at_speed(t["via"] + 4.5) < via - a < 250),
        # The last item is passed within 100 m of it or once it lies behind the car.
        "end": first_fix(lambda a: total - a < 100),
        # The roundabout's manoeuvre stands at its entry. It lies beyond the via point, so
        # nothing is said of it before the via point is passed (reached within 20 m).
        "ring normal": first_fix(lambda a: via - a < 20 and entry - a < at_speed(t["ring normal"] + 25)),
        "ring short": first_fix(lambda a: entry - a < max(31, at_speed(t["ring short"] + 4.5))),
    }
    arrived = first_fix(lambda a: a >= total)
    ends = sorted((p[0] + seconds(p[1]), p[0]) for p in prompts)
    for kind, p in prompt.items():
        start = (p[0] - anchor) * gps_speed
        if due[kind] is None:
            failures.append("%s prompt: never due on this drive" % kind)
            continue
        # The prompt may wait for the one before it to end.
        before = [(end - anchor) * gps_speed for end, begun in ends if begun < p[0]]
        latest = max(due[kind] + TOLERANCE, (before[-1] + TOLERANCE) if before else 0)
        if kind == "end":
            latest = max(latest, arrived + TOLERANCE)
        if not due[kind] - TOLERANCE <= start <= latest:
            failures.append("%s prompt at fix %.1f, due at fix %d" % (kind, start, due[kind]))
    # Each normal prompt names the distance left when it ends, within a step of the table.
    for kind, point in (("normal", north), ("ring normal", entry)):
        words = prompt[kind][1]
        spoken = int(words[1]) + (int(words[2]) if words[2].isdigit() else 0)
        actual = point - fixes[due[kind]][4] - at_speed(t[kind])
        if abs(actual - spoken) > 100:
            failures.append("the %s prompt says %d m where %.0f m are left" % (kind, spoken, actual))
    return failures


def drive_program(args, root, work, name, fixes, last_sample, gps_speed):
    """Replays the fixes through the headless host until the sample is heard (or the drive
    has had its time); answers the host's sound file."""
    nmea = nmea_track(work, name, fixes)
    sound = os.path.join(work, name + ".wav")
    # Off at the start; the automation script turns it on, which the program then stores.
    set_settings(settings_file(root), {"ScanCOMPorts": "0"})
    # The drive, its standstill at the end and the last prompt's time.
    drive_until_heard([args.host, "--headless", "--root", root, "--gps", nmea, "--gps-speed", str(gps_speed),
                       "--sound", sound], sound, last_sample, len(fixes) / gps_speed + 20,
                      os.path.join(work, name + ".txt"), SCALE)
    return sound


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--script", required=True, help="the built-in voice script's source")
    args = parser.parse_args()
    for tool in ("espeak-ng", "gpsbabel"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (scripts/setup installs it)" % tool)
            return 77

    work = tempfile.mkdtemp(prefix="kestrun-spoken-route-")
    failures = []
    try:
        root = os.path.join(work, "root")
        made = subprocess.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                              capture_output=True, text=True, timeout=120 * SCALE)
        content = content_folder(root)
        if made.returncode != 3 or not content:
            print(made.stdout + made.stderr)
            return 1
        with open(os.path.join(work, "drive.osm"), "w") as f:
            f.write(OSM)
        maps = os.path.join(content, "Maps")
        for old in os.listdir(maps):
            os.remove(os.path.join(maps, old))
        subprocess.run([args.mapwriter, "streets", os.path.join(maps, "Drive.qm2"), os.path.join(work, "drive.osm")],
                       check=True)

        pack = os.path.join(content, "Voices", "0409~Espeak")
        os.makedirs(pack, exist_ok=True)
        names = built_in_sample_names(args.script) + ["RouteViaPoint", "RouteEnd", "GPSConnected", "GPSDisconnected"]
        # The samples spoken four at a time.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for made in pool.map(lambda name: subprocess.run(
                    ["espeak-ng", "-w", os.path.join(pack, name + ".wav"), SPOKEN.get(name, name)]), names):
                made.check_returncode()
        rate, samples = samples_of(pack, names)

        set_settings(settings_file(root), {
            "GpsSource": "2", "VoicePack": "0409~Espeak", "CanUseInternetForServices": "0",
            "EnableKestrunJams": "0", "EnableKestrunFriends": "0", "RoutingAMN": "2", "LoadActiveRoute": "0"})
        # The route is planned in two jobs, and each result installed starts the prompts
        # afresh: the drive starts only once the whole route is in. The program starts with
        # its GPS off, and the script turns it on (the replay's start) after the second leg.
        instructions = os.path.join(content, "Instructions")
        os.makedirs(instructions, exist_ok=True)
        with open(os.path.join(instructions, "route.txt"), "w", encoding="utf-8") as f:
            f.write("routeStart %.4f, %.4f\nrouteGoTo %.4f, %.4f\nrouteAdd %.4f, %.4f\nGPS on\n"
                    % (LAT0 + math.degrees((metres_north(TURN_LAT) - FIRST) / EARTH), LON0, TURN_LAT, VIA_LON,
                       TURN_LAT, END_LON))

        fixes = drive()
        # The imprecise drive (below) at the same time, on a root of its own.
        imprecise_root = os.path.join(work, "imprecise-root")
        shutil.copytree(root, imprecise_root, symlinks=True)
        imprecise = {}
        other = threading.Thread(target=lambda: imprecise.__setitem__("sound", drive_program(
            args, imprecise_root, work, "imprecise", imprecise_drive(), samples["Left"], 4)))
        other.start()
        try:
            sound = drive_program(args, root, work, "drive", fixes, samples["RouteEnd"], GPS_SPEED)
        finally:
            other.join()
        r, channels, data = frames_of(sound)
        if (r, channels) != (rate, 1):
            failures.append("the sound file is %d Hz, %d channels" % (r, channels))
            return 1
        prompts = prompts_in(data, samples, rate)
        said = ["%.1f s: %s" % (t, " ".join(n)) for t, n in prompts]
        print("heard:\n  " + "\n  ".join(said))
        if ["GPSConnected"] not in [n for _, n in prompts]:
            failures.append("the found position is not announced")
            return 1
        failures += check_prompts(prompts, fixes, samples, rate, GPS_SPEED)

        # Fixes with an HDOP above 10 say nothing of the turn ahead, though each of its
        # prompts falls due among them; the first precise fix, standing within 30 m of the
        # turn, says the short prompt alone. The replay runs four times faster: nothing is
        # timed here. It ran beside the timed drive.
        prompts = prompts_in(frames_of(imprecise["sound"])[2], samples, rate)
        print("heard on the imprecise drive:\n  " + "\n  ".join("%.1f s: %s" % (t, " ".join(n)) for t, n in prompts))
        turns = [n for _, n in prompts if n[0] not in EVENTS]
        if turns != [["Left"]]:
            failures.append("imprecise fixes: the turn's prompts were %s, not the short prompt alone" % turns)
    finally:
        if failures:
            print("\n".join(failures))
            # The hosts' own reports (a buffer the sound file did not take, say).
            for log in sorted(glob.glob(os.path.join(work, "*.txt"))):
                with open(log, errors="replace") as f:
                    tail = f.read().splitlines()[-20:]
                print("%s:\n  %s" % (os.path.basename(log), "\n  ".join(tail)))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
