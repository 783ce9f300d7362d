#!/usr/bin/python3
"""Headless starts of the program on a device root whose user files are damaged one at a
time. A first run on the tests' content and a recorded drive (the host replays an NMEA file
that gpsbabel made from a GPX drive, with RecordTrack on) leave a root that holds every file
the program writes: the settings and their backup, the history (tools/history_fixture.py),
the waypoints (tools/wptwriter), the recent track, a track file, the talks, the active route
and the atlas index. Each file is then damaged in five ways on a copy of that root (cut in
half, bits flipped, emptied, made unreadable, a folder in its place) and the program started
once more. Every run must start and quit, tell the user once in a message box that names the
file, and leave every other file (the online caches aside, which a start fetches again) as a
start of the undamaged root leaves it; the damaged file must be kept as it was, or kept
aside as "<file>.bad" with the damaged bytes.

The atlas index is the program's cache of the maps folder, made again from the maps: a
damaged one is either built again (untold, to the very bytes of the undamaged root's) or
told once, and the map is never lost: the screen shows the map as the undamaged root's start
does (the top bar with its clock left out), unless the damage leaves the index no room (a
folder in its place), which is told.

The online caches (the traffic jams' and the road events' session files, generation
indexes, store files and hashed files, and the jams' road data store with its generation
index, "route.index" and "route.data") are written by a start against the services test
server on loopback, which answers every jams and road-events request with the same data (the
jams with codes and map records; records make the road data store be written, although the
sample map, of the program's own format, takes no jams into its roads and the store lists no
map); one server serves every run. A damaged cache file is dropped and its data fetched again: the
run with one is the start that turns the jams on (so that every cache is read), it tells
nothing, keeps no ".bad" copy, leaves no cache file that its layout reader refuses, and
changes no file outside the cache folder.

The runs go in parallel. "Unreadable" needs a process that obeys file modes: as root the
host runs without the two capabilities that pass them (setpriv). Exit 77 (skipped) without
gpsbabel or openssl.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import os
import shutil
import signal
import json
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_runs import MAP_SHOWN, run, set_settings, settings_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICES = os.path.join(HERE, "..", "services")
sys.path.insert(0, SERVICES)
import cache_files  # noqa: E402
TOOLS = os.path.join(HERE, "..", "..", "tools")
# A slower build (the sanitizers) gets the same room for what the harness waits on.
SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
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
    "jams session": "GPS Tracks and Waypoints/cache/jam.session",
    "jams index": "GPS Tracks and Waypoints/cache/jam.index",
    "jam store": "GPS Tracks and Waypoints/cache/store_jam_*/jams.data",
    "jam codes table": "GPS Tracks and Waypoints/cache/store_jam_*/map_*.t",
    "jam codes": "GPS Tracks and Waypoints/cache/store_jam_*/map_*.d",
    "events session": "GPS Tracks and Waypoints/cache/event.session",
    "events index": "GPS Tracks and Waypoints/cache/event.index",
    "events table": "GPS Tracks and Waypoints/cache/store_event_*/event*.t",
    "events records": "GPS Tracks and Waypoints/cache/store_event_*/event*.r",
    "route index": "GPS Tracks and Waypoints/cache/route.index",
    "route store": "GPS Tracks and Waypoints/cache/store_route_*/route.data",
}
# Files the program makes again from others: kept neither as they were nor aside.
CACHES = {"atlas index"}
# The online caches: dropped untold when damaged and fetched again.
ONLINE = {name for name in FILES if FILES[name].startswith("GPS Tracks and Waypoints/cache/")}
CACHE_FOLDER = "GPS Tracks and Waypoints/cache"
# The jams button on the map and "Turn on" in its menu: the jams service starts.
JAMS_ON = MAP_SHOWN + "\ntap 321 27\nchange 200 360 80 16\ntap 240 368\n"
# What the services test server answers to every jams request (a jam store of map 0 with
# two levels, then the map records of map 0: delays on its first two roads) and every
# road-events request (one event).
JAMS_ANSWER = [{"reply": 0, "level": 3},
               {"codes": [{"index": 0, "count": 1,
                           "header": {"thresholds": [10, 20, 30], "max_code": 31, "id_width": 20},
                           "groups": [{"code": 5, "ids": [100, 101]}, {"code": 25, "ids": [1000]}]}],
                "last": 0},
               {"records": [{"item": 0, "delays": [0, 300], "detailed": [{"element": 0, "forward": 1}],
                             "both_ways": [[1, 1]]}],
                "last": 1}]
EVENTS_ANSWER = [{"update": 1, "full": 1,
                  "added": [{"x": 68659824, "y": 286963468, "kind": 1, "lanes": 0, "time": 1700000000,
                             "text": "Baustelle"}]}]
# The map of the screen below the top bar, whose clock differs from run to run.
MAP_AREA = "480x740+0+60"
# Damage a start cannot see, so that it need not be told: the recent track's ring and the
# atlas index have no check sum (a flipped bit is a point elsewhere, another value in a
# table), and a start reads no recorded track but one left unfinished, which a cut file
# looks like (it is closed after its last whole line).
UNSEEN = {("recent track", "bits flipped"), ("track file", "bits flipped"), ("track file", "emptied"),
          ("track file", "unreadable"), ("track file", "folder"), ("atlas index", "bits flipped")}
# Online cache damage that no reader can see: a road event's record has no check sum (a
# flipped bit is another text or time).
UNSEEN_ONLINE = {("events records", "bits flipped")}
POINTS = 20


def store(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore"))
    return found[0] if found else None


def start(host, content, root, extra=(), seconds="0.5", unprivileged=False, shot=None, jams=False):
    """One headless start; with shot, the run ends once the map is drawn and still, and its
    screen is written there; with jams, it turns the jams on from the map and then ends."""
    command = [host, "--headless", "--root", root, "--content", content] + list(extra)
    if shot or jams:
        events = (shot or root) + ".txt"
        with open(events, "w") as f:
            f.write(JAMS_ON if jams else MAP_SHOWN + "\n")
            if shot:
                f.write("shot " + shot + "\n")
        command += ["--events", events]
    else:
        command += ["--run-for", seconds]
    if unprivileged and os.geteuid() == 0:
        command = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] + command
    try:
        return run(command, timeout=120)
    except Exception as error:  # a run that hangs is a failure of its own
        return error


class Peer:
    """The services test server on loopback, with the jams and road-events channels, that
    answers every request of either with the same data."""

    def __init__(self, work):
        self.certs = os.path.join(work, "certs")
        made = run(["sh", os.path.join(HERE, "..", "os", "tls_make_certs.sh"), self.certs])
        self.process = None
        if made.returncode != 0 or not os.path.exists(os.path.join(self.certs, "good.crt")):
            return
        script = os.path.join(work, "server-script.json")
        with open(script, "w") as f:
            json.dump({"jams": {"requests": [JAMS_ANSWER] * 1000},
                       "events": {"requests": [EVENTS_ANSWER] * 1000}}, f)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SERVICES, "services_peer.py"),
             "--cert", os.path.join(self.certs, "good.crt"), "--key", os.path.join(self.certs, "server.key"),
             "--log", os.devnull, "--script", script, "--lifetime", "3600",
             "--plugin", os.path.join(SERVICES, "jams_channels.py"),
             "--plugin", os.path.join(SERVICES, "road_events_channel.py")],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def settings(self):
        return {"ServicesHost": "localhost", "ServicesPort": str(self.port),
                "ServicesCaFile": os.path.join(self.certs, "ca.crt"), "CanUseInternetForServices": "0",
                "EnableEvents": "1", "FriendsServiceEnabled": "0"}

    def stop(self):
        if self.process:
            self.process.kill()
            self.process.wait()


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


def write_online_caches(args, work, root):
    """The jams turned on once write their caches (the run goes on until they are there,
    then is ended); they are off again for the later starts. An error text when it failed."""
    events = os.path.join(work, "jams-on.txt")
    with open(events, "w") as f:
        f.write(JAMS_ON)
    program = subprocess.Popen([args.host, "--headless", "--root", root, "--content", args.content,
                                "--events", events, "--run-for", "120"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The road-events session file is written at the exit.
    wanted = [FILES[name] for name in ONLINE if name != "events session"]
    deadline = time.monotonic() + 60 * SCALE
    while program.poll() is None and time.monotonic() < deadline and not all(
            glob.glob(os.path.join(store(root), pattern)) for pattern in wanted):
        time.sleep(0.1)
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        return "the jams run did not end"
    set_settings(settings_file(root), {"ShowJams": "0", "UseJams": "0"})
    return None


def make_root(args, work, peer=None):
    """The root that holds every file (the online caches only with a peer); an error text
    when it could not be made."""
    root = os.path.join(work, "base")
    made = start(args.host, args.content, root, seconds="1")
    if not isinstance(made, Exception) and made.returncode == 3:
        values = {"GpsSource": "2", "RecordTrack": "1", "TracksFormat": "1"}
        if peer:
            values.update(peer.settings())
        set_settings(settings_file(root), values)
    else:
        return "the first run failed"
    if peer:
        problem = write_online_caches(args, work, root)
        if problem:
            return problem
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
        if name in ONLINE and not peer:
            continue
        if not glob.glob(os.path.join(store(root), pattern), recursive=True):
            return "the root holds no %s (%s)" % (name, pattern)
    return None


# The settings' internet traffic totals: every byte the online services send or receive is
# counted, so the totals of a start that turns the jams on depend on how far its exchange
# with the server got before the quit, and on how much a dropped cache made it fetch again.
# They are no file content a damaged file may change; the settings are compared without them.
TRAFFIC_COUNTERS = (b"InetTrafficInbound", b"InetTrafficOutbound")


def without_traffic_counters(data):
    """The settings file's bytes without the lines of the traffic totals."""
    return b"".join(line for line in data.splitlines(keepends=True)
                    if line.partition(b"=")[0].strip() not in TRAFFIC_COUNTERS)


def snapshot(root):
    """Every file under the root's store by its path, with the digest of its bytes (of the
    settings file's without the traffic totals)."""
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
                    data = f.read()
            except OSError:
                out[key] = "unreadable"
                continue
            if name == "settings.001.ini":
                data = without_traffic_counters(data)
            out[key] = hashlib.sha1(data).hexdigest()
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


def in_cache(key):
    return key == CACHE_FOLDER or key.startswith(CACHE_FOLDER + os.sep)


def refused(name, path):
    """Why the layout reader refuses the online cache file at path (None when it reads it)."""
    kinds = {"jams session": ("session", path), "events session": ("session", path),
             "jam store": ("jams", path), "jam codes table": ("hash", path[:-1] + "t"),
             "jam codes": ("hash", path[:-1] + "t"), "events table": ("records-event", path[:-1] + "r"),
             "events records": ("records-event", path[:-1] + "r"), "route store": ("route", path)}
    if name not in kinds:
        return None
    kind, at = kinds[name]
    try:
        cache_files.read_file(kind, at)
    except (OSError, ValueError, UnicodeDecodeError, struct.error) as error:
        return str(error) or type(error).__name__
    return None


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


def damaged_start(args, work, name, how, **options):
    """A copy of the root with the file damaged, started once: (root, path, the damaged
    bytes, the run)."""
    tag = "%s-%s" % (name.replace(" ", "-"), how.replace(" ", "-"))
    root = os.path.join(work, tag)
    shutil.copytree(os.path.join(work, "base"), root, symlinks=True)
    path = glob.glob(os.path.join(store(root), FILES[name]), recursive=True)[0]
    damaged = damage(path, how)
    if options.pop("shot", False):
        options["shot"] = os.path.join(work, tag + ".png")
    made = start(args.host, args.content, root, unprivileged=how == "unreadable", **options)
    if how == "unreadable" and os.path.exists(path):
        os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
    return root, path, damaged, made


def script_failures(made):
    """The host's lines on the event script's waits that ran out (the map not shown, the
    screen not still): a screen taken after one is not the screen the script waited for."""
    return [line for line in made.stderr.splitlines() if line.startswith("kestrun: event script line")]


def exit_failures(what, made):
    """The failures of a run that hung, did not quit as it should or ran out of a wait."""
    if isinstance(made, Exception):
        return ["%s: the run did not end (%s)" % (what, made)]
    if made.returncode != 3:
        return ["%s: exit %d %s" % (what, made.returncode, (made.stdout + made.stderr)[-300:])]
    return ["%s: %s" % (what, line) for line in script_failures(made)]


def try_online(args, work, clean, name, how):
    """One start that turns the jams on with one damaged online cache file; the failures
    found."""
    root, path, _, made = damaged_start(args, work, name, how, jams=True)
    what = "%s %s" % (name, how)
    failures = exit_failures(what, made)
    if isinstance(made, Exception):
        return failures
    told = messages(made.stdout)
    if told:
        failures.append("%s: told %s" % (what, " | ".join(told)[:400]))
    after = snapshot(root)
    for key in sorted(set(after) | set(clean)):
        if in_cache(key):
            if key.endswith(".bad"):
                failures.append("%s: %s kept aside" % (what, key))
        elif after.get(key) != clean.get(key):
            failures.append("%s: %s changed (%s against %s)" % (what, key, after.get(key), clean.get(key)))
    # Every cache file of the kind left after the run is one its reader takes.
    for left in glob.glob(os.path.join(store(root), FILES[name]), recursive=True):
        if os.path.isfile(left) and (name, how) not in UNSEEN_ONLINE:
            reason = refused(name, left)
            if reason:
                failures.append("%s: a damaged %s is left (%s)" % (what, os.path.relpath(left, store(root)), reason))
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    return failures


def try_damage(args, work, clean, name, how):
    """One start with one damaged file; the failures found."""
    cache = name in CACHES
    root, path, damaged, made = damaged_start(args, work, name, how, shot=cache)
    shot = os.path.join(work, os.path.basename(root) + ".png") if cache else None
    relative = os.path.relpath(path, store(root))
    what = "%s %s" % (name, how)
    failures = exit_failures(what, made)
    if isinstance(made, Exception):
        return failures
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
        # The online caches are fetched again by every start.
        if key in (relative, kept_aside) or key.startswith(relative + os.sep) or in_cache(key):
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


def clean_start(args, work, name, jams=False, shot=None):
    """A start of a copy of the undamaged root; its snapshot, or an error text."""
    root = os.path.join(work, name)
    shutil.copytree(os.path.join(work, "base"), root, symlinks=True)
    made = start(args.host, args.content, root, shot=shot, jams=jams)
    if isinstance(made, Exception) or made.returncode != 3 or messages(made.stdout):
        return "the undamaged root: %s" % (made if isinstance(made, Exception) else made.stdout[-300:])
    # The reference screen is the map, as the damaged runs' are: never one taken after the
    # wait for the map ran out (the splash screen of a start still under way).
    if script_failures(made):
        return "the undamaged root: %s" % " | ".join(script_failures(made))
    return snapshot(root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--files", help="comma-separated names of FILES to damage (all by default)")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if shutil.which("gpsbabel") is None or shutil.which("openssl") is None:
        print("gpsbabel or openssl is not installed")
        return 77
    names = args.files.split(",") if args.files else list(FILES)

    work = tempfile.mkdtemp(prefix="kestrun-damaged-")
    failures = []
    peer = Peer(work)
    try:
        if not peer.process:
            failures.append("openssl could not make the test certificates")
            return 1
        problem = make_root(args, work, peer)
        if problem:
            failures.append(problem)
            return 1
        cached = [name for name in names if name in CACHES]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            plain = pool.submit(clean_start, args, work, "clean",
                                shot=os.path.join(work, "clean.png") if cached else None)
            online = pool.submit(clean_start, args, work, "clean-jams", jams=True)
            clean, clean_online = plain.result(), online.result()
        for made in (clean, clean_online):
            if isinstance(made, str):
                failures.append(made)
                return 1
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = [pool.submit(try_online, args, work, clean_online, name, how) if name in ONLINE
                    else pool.submit(try_damage, args, work, clean, name, how)
                    for name in names for how in DAMAGES]
            for done in runs:
                failures.extend(done.result())
    finally:
        peer.stop()
        if failures:
            print("\n".join(failures[:80]))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
