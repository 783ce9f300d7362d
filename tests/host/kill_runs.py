#!/usr/bin/python3
"""The program killed (SIGKILL) at random moments while it records a replayed drive, and
while it writes its files at the exit, on copies of one device root that holds every user
file (the root of damaged_files_runs.py). After each kill a start must end normally; the
drive's track file must hold its points up to within 2 s of the kill (the first point is on
the storage at once, the rest every second), closed by that start, which tells it; every other
file must be whole: no start message calls one damaged or unreadable, no ".bad" copy appears,
and the history and waypoints still hold "Home".

The drive replays one fix a second; the moment of each kill is taken from a seeded random
generator (printed on failure) and measured from the first point's arrival on the storage.
Runs go in parallel. Exit 77 (skipped) without gpsbabel.
"""

import argparse
import concurrent.futures
import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from damaged_files_runs import make_root, messages, start, store, write_drive  # noqa: E402
from host_runs import run  # noqa: E402

DRIVE_POINTS = 120
# The runs killed at the exit record this long first.
EXIT_AFTER = 3.0
TRACK_MESSAGE = "was not finished when the program ended"
# The time a busy machine (or a sanitizer build) may add to the first point's arrival.
SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))


def recorded(root):
    """The drive's GPX files under the root's tracks folders (the earlier drive's excepted)."""
    return sorted(glob.glob(os.path.join(store(root), "**", "*.gpx"), recursive=True))


def points_in(path):
    made = run(["gpsbabel", "-t", "-i", "gpx", "-f", path, "-o", "unicsv", "-F", "-"])
    if made.returncode != 0:
        return None
    return max(0, len([line for line in made.stdout.splitlines() if line.strip()]) - 1)


def count_points(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"</trkpt>")
    except OSError:
        return 0


def kill_while(args, root, nmea, before, delay, at_exit):
    """Starts the program and kills it: at_exit, delay seconds after --run-for has run out;
    else delay seconds after the drive's first point reached a new track file. The kill's
    time after the first point, or an error text."""
    command = [args.host, "--headless", "--root", root, "--content", args.content,
               "--gps", nmea, "--gps-speed", "1", "--run-for", str(EXIT_AFTER if at_exit else 60.0)]
    with open(os.path.join(root, "..", os.path.basename(root) + ".out"), "w") as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT)
        try:
            began = time.monotonic()
            first = None
            while first is None:
                if child.poll() is not None:
                    return "the program ended before the kill (exit %d)" % child.returncode
                if time.monotonic() - began > 30 * SCALE:
                    return "no point reached a track file within %d s" % (30 * SCALE)
                new = [p for p in recorded(root) if p not in before]
                if new and count_points(new[0]) > 0:
                    first = time.monotonic()
                    break
                time.sleep(0.02)
            if at_exit:
                # --run-for counts from the start; the quit's writes follow it.
                time.sleep(max(0.0, EXIT_AFTER - (first - began)) + delay)
            else:
                time.sleep(delay)
            killed = time.monotonic()
            child.send_signal(signal.SIGKILL)
            child.wait()
            return killed - first
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()


def one_kill(args, work, nmea, index, delay, at_exit):
    what = "kill %d (%s, %.2f s)" % (index, "at the exit" if at_exit else "while driving", delay)
    root = os.path.join(work, "kill-%d" % index)
    shutil.copytree(os.path.join(work, "base"), root, symlinks=True)
    before = recorded(root)
    after_first = kill_while(args, root, nmea, before, delay, at_exit)
    if isinstance(after_first, str):
        return ["%s: %s" % (what, after_first)]
    failures = []
    made = start(args.host, args.content, root)
    if isinstance(made, Exception) or made.returncode != 3:
        return ["%s: the start after it failed: %s" % (what, made if isinstance(made, Exception) else
                                                        (made.stdout + made.stderr)[-300:])]
    told = messages(made.stdout)
    others = [line for line in told if TRACK_MESSAGE not in line]
    if others:
        failures.append("%s: the start told %s" % (what, " | ".join(others)[:400]))
    new = [p for p in recorded(root) if p not in before]
    if len(new) != 1:
        failures.append("%s: %d new track files" % (what, len(new)))
    else:
        got = points_in(new[0])
        # One fix a second from the first point on; the writes reach the storage each second.
        wanted = 1 + int(after_first) - 2 if not at_exit else 1
        if got is None:
            failures.append("%s: gpsbabel cannot read the track after the start" % what)
        elif got < wanted:
            failures.append("%s: the track holds %d points, %d were due %.2f s after the first" %
                            (what, got, wanted, after_first))
        if [line for line in told if TRACK_MESSAGE in line and os.path.basename(new[0]) not in line]:
            failures.append("%s: the track's message names another file" % what)
    bad = glob.glob(os.path.join(store(root), "**", "*.bad"), recursive=True)
    if bad:
        failures.append("%s: files kept aside: %s" % (what, bad))
    gps = os.path.join(store(root), "GPS Tracks and Waypoints")
    for name in ("History.05.bin", "DataWpts.02.bin"):
        try:
            with open(os.path.join(gps, name), "rb") as f:
                if "Home".encode("utf-16-le") not in f.read():
                    failures.append("%s: %s lost Home" % (what, name))
        except OSError as error:
            failures.append("%s: %s: %s" % (what, name, error))
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if shutil.which("gpsbabel") is None:
        print("gpsbabel is not installed")
        return 77

    work = tempfile.mkdtemp(prefix="kestrun-kills-")
    failures = []
    try:
        problem = make_root(args, work)
        if problem:
            failures.append(problem)
            return 1
        nmea = write_drive(work, DRIVE_POINTS)
        if not nmea:
            failures.append("gpsbabel could not write the drive")
            return 1
        chance = random.Random(args.seed)
        # Three of four kills while driving (up to 6 s after the first point), the rest at
        # the exit's writes (the quit takes about a tenth of a second after the run's end).
        plan = [(i, chance.uniform(0.0, 0.12) if i % 4 == 3 else chance.uniform(0.0, 6.0), i % 4 == 3)
                for i in range(args.kills)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = [pool.submit(one_kill, args, work, nmea, i, delay, at_exit) for i, delay, at_exit in plan]
            for done in runs:
                failures.extend(done.result())
    finally:
        if failures:
            print("\n".join(failures[:80]))
            print("seed %d; work folder kept: %s" % (args.seed, work))
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
