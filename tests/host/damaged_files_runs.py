#!/usr/bin/python3
"""Headless starts of the program on a device root whose user files are damaged one at a
time. A first run on the tests' content and a recorded drive (the host replays an NMEA file
that gpsbabel made from a GPX drive, with RecordTrack on) leave a root that holds every file
the program writes: the settings and their backup, the history (tools/history_fixture.py),
the waypoints (tools/wptwriter), the recent track, a track file, the talks, the active route
and the atlas index. Each file is then damaged in five ways on a copy of that root (cut in
half, bits flipped, emptied, made unreadable, a folder in its place) and the program started
once more. Every run must start and quit, tell the user once in a message box that names the
file, and leave every other file as a start of the undamaged root leaves it; the damaged
file must be kept as it was, or kept aside as "<file>.bad" with the damaged bytes.

The atlas index is the program's cache of the maps folder, made again from the maps: a
damaged one is either built again (untold, to the very bytes of the undamaged root's) or
told once, and the map is never lost: the screen shows the map as the undamaged root's start
does (the top bar with its clock left out), unless the damage leaves the index no room (a
folder in its place), which is told.

The runs go in parallel. "Unreadable" needs a process that obeys file modes: as root the
host runs without the two capabilities that pass them (setpriv). Exit 77 (skipped) without
gpsbabel.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_runs import MAP_SHOWN, run, set_setting  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
QUIT = "Are you sure that you want to exit?"
FIRST_START = ("Turn on Kestrun.Jams?", "Turn on Kestrun.Friends?")
DAMAGES = ("cut", "bits flipped", "emptied", "unreadable", "folder")
# The files as found under the store folder, by a pattern each.
FILES = {
    "settings": "Software/*/*/settings.001.ini",
    "history": "GPS Tracks and Waypoints/History.05.bin",
    "waypoints": "GPS Tracks and Waypoints/DataWpts.02.bin",
    "recent track": "GPS Tracks and Waypoints/Tracks.bin",
    "track file": "**/*.gpx",
    "talks": "GPS Tracks and Waypoints/KestrunTalks.bin",
    "active route": "GPS Tracks and Waypoints/DataRoute.01.bin",
    "atlas index": "KestrunContent/Maps/Index.*.qti",
}
# Files the program makes again from others: kept neither as they were nor aside.
CACHES = {"atlas index"}
# The map of the screen below the top bar, whose clock differs from run to run.
MAP_AREA = "480x740+0+60"
# Damage a start cannot see, so that it need not be told: the recent track's ring and the
# atlas index have no check sum (a flipped bit is a point elsewhere, another value in a
# table), and a start reads no recorded track but one left unfinished, which a cut file
# looks like (it is closed after its last whole line).
UNSEEN = {("recent track", "bits flipped"), ("track file", "bits flipped"), ("track file", "emptied"),
          ("track file", "unreadable"), ("track file", "folder"), ("atlas index", "bits flipped")}
POINTS = 20


def store(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore"))
    return found[0] if found else None


def start(host, content, root, extra=(), seconds="0.5", unprivileged=False, shot=None):
    """One headless start; with shot, the run ends once the map is drawn and still, and its
    screen is written there."""
    command = [host, "--headless", "--root", root, "--content", content] + list(extra)
    if shot:
        events = shot + ".txt"
        with open(events, "w") as f:
            f.write(MAP_SHOWN + "\nshot " + shot + "\n")
        command += ["--events", events]
    else:
        command += ["--run-for", seconds]
    if unprivileged and os.geteuid() == 0:
        command = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] + command
    try:
        return run(command, timeout=120)
    except Exception as error:  # a run that hangs is a failure of its own
        return error


def write_drive(work, points=POINTS):
    """An NMEA drive of points fixes a second apart, through gpsbabel."""
    gpx = os.path.join(work, "drive-%d.gpx" % points)
    with open(gpx, "w") as f:
        f.write('<?xml version="1.0"?>\n<gpx version="1.0" creator="test" '
                'xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg>\n')
        for i in range(points):
            f.write('<trkpt lat="%.7f" lon="%.7f"><ele>500</ele><time>2024-05-01T10:%02d:%02dZ</time>'
                    "<fix>3d</fix><sat>8</sat></trkpt>\n"
                    % (48.1030 + 0.00009 * i, 11.5005 + 0.00012 * i, i // 60, i % 60))
        f.write("</trkseg></trk></gpx>\n")
    nmea = os.path.join(work, "drive-%d.nmea" % points)
    made = run(["gpsbabel", "-i", "gpx", "-f", gpx, "-o", "nmea", "-F", nmea])
    return nmea if made.returncode == 0 else None


def make_root(args, work):
    """The root that holds every file; an error text when it could not be made."""
    root = os.path.join(work, "base")
    made = start(args.host, args.content, root, seconds="1")
    if not isinstance(made, Exception) and made.returncode == 3:
        set_setting(root, "GpsSource", "2")
        set_setting(root, "RecordTrack", "1")
        set_setting(root, "TracksFormat", "1")
    else:
        return "the first run failed"
    nmea = write_drive(work)
    if not nmea:
        return "gpsbabel could not write the drive"
    made = start(args.host, args.content, root, ["--gps", nmea, "--gps-speed", "10"], seconds="4")
    if isinstance(made, Exception) or made.returncode != 3:
        return "the recorded drive failed: %s" % made
    gps = os.path.join(store(root), "GPS Tracks and Waypoints")
    history = os.path.join(work, "history.json")
    with open(history, "w") as f:
        f.write('{"version":5,"history":[{"type":16,"kind":2,"x":5,"y":6,"texts":["Home","Garden gate"]}],'
                '"favourites":[{"type":16,"kind":2,"x":5,"y":6,"texts":["Home","Garden gate"],"uses":3}]}')
    if run([sys.executable, os.path.join(TOOLS, "history_fixture.py"), history,
            os.path.join(gps, "History.05.bin")]).returncode != 0:
        return "history_fixture failed"
    waypoints = os.path.join(work, "waypoints.json")
    with open(waypoints, "w") as f:
        f.write('{"waypoints":[{"x":1000,"y":2000,"type":18,"texts":["Home","Garden gate"]}]}')
    if run([sys.executable, os.path.join(TOOLS, "wptwriter", "wptwriter.py"), waypoints,
            os.path.join(gps, "DataWpts.02.bin")]).returncode != 0:
        return "wptwriter failed"
    # A start of its own settles what every start changes (the settings' backup among them).
    made = start(args.host, args.content, root)
    if isinstance(made, Exception) or made.returncode != 3:
        return "the settling run failed"
    for name, pattern in FILES.items():
        if not glob.glob(os.path.join(store(root), pattern), recursive=True):
            return "the root holds no %s (%s)" % (name, pattern)
    return None


def snapshot(root):
    """Every file under the root's store by its path, with the digest of its bytes."""
    out = {}
    top = store(root)
    for folder, folders, files in os.walk(top):
        for name in folders + files:
            path = os.path.join(folder, name)
            key = os.path.relpath(path, top)
            if os.path.isdir(path) and not os.path.islink(path):
                out[key] = "folder"
                continue
            try:
                with open(path, "rb") as f:
                    out[key] = hashlib.sha1(f.read()).hexdigest()
            except OSError:
                out[key] = "unreadable"
    return out


def damage(path, how):
    """Damages the file; returns the bytes it then holds (None when they cannot be read)."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if how == "cut":
        data = data[:len(data) // 2]
    elif how == "bits flipped":
        for at in (len(data) // 3, len(data) // 2, 2 * len(data) // 3):
            if data:
                data[at] ^= 0x84
    elif how == "emptied":
        data = bytearray()
    if how == "folder":
        os.remove(path)
        os.mkdir(path)
        return None
    with open(path, "wb") as f:
        f.write(data)
    if how == "unreadable":
        os.chmod(path, 0)
        return None
    return bytes(data)


def messages(out):
    """The message boxes of a run but the quit question and the first start's."""
    found = []
    for line in out.splitlines():
        if not line.startswith("Message box:"):
            continue
        if QUIT in line or any(q in line for q in FIRST_START):
            continue
        found.append(line)
    return found


def same_map(shot, clean_shot):
    """Whether two screens show the same map below the top bar."""
    made = run(["compare", "-metric", "AE", "%s[%s]" % (shot, MAP_AREA), "%s[%s]" % (clean_shot, MAP_AREA), "null:"])
    return made.returncode == 0


def try_damage(args, work, clean, name, how):
    """One start with one damaged file; the failures found."""
    tag = "%s-%s" % (name.replace(" ", "-"), how.replace(" ", "-"))
    root = os.path.join(work, tag)
    shutil.copytree(os.path.join(work, "base"), root, symlinks=True)
    path = glob.glob(os.path.join(store(root), FILES[name]), recursive=True)[0]
    relative = os.path.relpath(path, store(root))
    damaged = damage(path, how)
    cache = name in CACHES
    shot = os.path.join(work, tag + ".png") if cache else None
    made = start(args.host, args.content, root, unprivileged=how == "unreadable", shot=shot)
    if how == "unreadable":
        os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
    what = "%s %s" % (name, how)
    if isinstance(made, Exception):
        return ["%s: the run did not end (%s)" % (what, made)]
    failures = []
    if made.returncode != 3:
        failures.append("%s: exit %d %s" % (what, made.returncode, (made.stdout + made.stderr)[-300:]))
    told = messages(made.stdout)
    base = os.path.basename(path)
    after = snapshot(root)
    if cache:
        rebuilt = after.get(relative) == clean.get(relative)
        if not told and not rebuilt and (name, how) not in UNSEEN:
            failures.append("%s: neither told nor built again" % what)
        elif told and (len(told) != 1 or base not in told[0]):
            failures.append("%s: told %d times: %s" % (what, len(told), " | ".join(told)[:400]))
        if how != "folder" and not same_map(shot, os.path.join(work, "clean.png")):
            failures.append("%s: the map is not the one of the undamaged root (%s)" % (what, shot))
    elif (name, how) in UNSEEN:
        if told:
            failures.append("%s: told %s" % (what, " | ".join(told)[:400]))
    elif len(told) != 1 or base not in told[0]:
        failures.append("%s: told %d times: %s" % (what, len(told), " | ".join(told)[:400]))
    kept_aside = relative + ".bad"
    for key in sorted(set(after) | set(clean)):
        if key in (relative, kept_aside) or key.startswith(relative + os.sep):
            continue
        if after.get(key) != clean.get(key):
            failures.append("%s: %s changed (%s against %s)" % (what, key, after.get(key), clean.get(key)))
    if damaged is None:
        if how == "folder" and "folder" not in (after.get(relative), after.get(kept_aside)):
            failures.append("%s: the folder in the file's place is gone" % what)
    elif damaged and not cache:
        kept = {hashlib.sha1(damaged).hexdigest()}
        if name == "track file":
            # Closed after its last whole line, which stays as it was.
            with open(path, "rb") as f:
                if f.read().startswith(damaged[:damaged.rfind(b"\n") + 1]):
                    kept.add(after.get(relative))
        if after.get(relative) not in kept and after.get(kept_aside) not in kept:
            failures.append("%s: the damaged bytes are neither kept nor kept aside" % what)
    shutil.rmtree(root, ignore_errors=True)
    if shot and not failures:
        os.remove(shot)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--files", help="comma-separated names of FILES to damage (all by default)")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if shutil.which("gpsbabel") is None:
        print("gpsbabel is not installed")
        return 77
    names = args.files.split(",") if args.files else list(FILES)

    work = tempfile.mkdtemp(prefix="kestrun-damaged-")
    failures = []
    try:
        problem = make_root(args, work)
        if problem:
            failures.append(problem)
            return 1
        clean_root = os.path.join(work, "clean")
        shutil.copytree(os.path.join(work, "base"), clean_root, symlinks=True)
        cached = [name for name in names if name in CACHES]
        made = start(args.host, args.content, clean_root, shot=os.path.join(work, "clean.png") if cached else None)
        if isinstance(made, Exception) or made.returncode != 3 or messages(made.stdout):
            failures.append("the undamaged root: %s" % (made if isinstance(made, Exception) else made.stdout[-300:]))
            return 1
        clean = snapshot(clean_root)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = [pool.submit(try_damage, args, work, clean, name, how) for name in names for how in DAMAGES]
            for done in runs:
                failures.extend(done.result())
    finally:
        if failures:
            print("\n".join(failures[:80]))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
