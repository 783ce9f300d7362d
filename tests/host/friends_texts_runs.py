#!/usr/bin/python3
"""Hard user texts from a friends peer through the real program: the friends test server (on
127.0.0.1, started here and stopped at the end) logs bob in and sends four friends named
with 2,000 characters, right-to-left text, mixed scripts and stacks of combining marks (the
user-texts run's names), their phones on the map, a message from one of them written with
the long text, four friendship requests from such logins with such messages, and answers a
login search with four such users, the profile of the one opened holding such fields.

One headless run shows them where the program draws them: the map with the friends' markers;
the friends list and a friend's person page; the requests; the person page of the user a
login search found (the search opens the first one found); the talks page with the
message; then the list and the friend's page again in landscape. The run ends normally
(no crash, no hang), every page is shot, and the fit log (the host's --fit-log) holds no
text clipped at its box's sides, taller than its box or in a box that reaches past its
parent or the screen; the texts cut short with ".." where their rows ask for that are
listed.
KESTRUN_FRIENDS_TEXT_SHOTS=DIR keeps the screenshots there. Exit status 77 without openssl.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TESTS, "services"))
sys.path.insert(0, os.path.join(TESTS, "screens"))
import host_runs  # noqa: E402
import talk_runs  # noqa: E402
from friends_map_runs import point, prepare, script_waits_missed  # noqa: E402
from user_texts_runs import NAMES  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
FRIENDS = [10, 11, 12, 13]
ASKING = [30, 31, 32, 33]
FOUND = [60, 61, 62, 63]
# Where the friends' phones are, around the map's centre (pixels of the view at level 10).
PLACES = [(-35, -8), (90, -160), (-120, 150), (60, 120)]


def script(now):
    places = [point(*p) for p in PLACES]
    friends = [{"user": user, "status": 1, "fields": [[0, name], [1, name], [2, name]],
                "devices": [{"id": 100 + user, "status": 1, "name": name}]}
               for user, name in zip(FRIENDS, NAMES)]
    return {"friends": {"answers": [
        {"on": 0, "send": [
            {"type": 1, "user": 20, "device": 8, "token": "tk", "fields": [[0, "bob"]], "devices": [[8, "Phone"]]},
            {"type": 3, "complete": 1, "users": friends},
            {"type": 34, "entries": [{"list": 1, "direction": 0, "state": 0, "user": user, "login": name,
                                      "message": message}
                                     for user, name, message in zip(ASKING, NAMES, NAMES[1:] + NAMES[:1])]},
            {"type": 8, "devices": [[100 + user, 1] for user in FRIENDS], "users": [[user, 1] for user in FRIENDS]},
            {"type": 12, "positions": [[100 + user, x, y, now - 5, 0] for user, (x, y) in zip(FRIENDS, places)]},
            {"type": 24, "messages": [{"id": 9000, "time": now - 30, "direction": 0, "peer": FRIENDS[1],
                                       "first": NAMES[1], "text": NAMES[0]}]}]},
        {"on": 30, "send": [{"type": 31, "items": [[user, name, name] for user, name in zip(FOUND, NAMES)]}]},
        {"on": 32, "send": [{"type": 33, "fields": [[0, NAMES[2]], [1, NAMES[3]], [2, NAMES[1]],
                                                    [3, NAMES[0]]]}]}]}}


# The first friend's marker (the green left edge of its plate, whose cut name sets its width
# to a sixth of the screen) tells that bob is logged in with his lists, the message's balloon
# the friends button (the third of the
# top row) opens its menu, whose dark title bar is awaited; each page is awaited by its title
# bar's change (in landscape the menu by the map strip it dims), and a shot waits for the
# screen to stand still.
MAP_READY = "colour 159 571 1 10 2d9449\n"
TOP = "change 0 0 400 40\n"
TOP_L = "change 0 0 720 40\n"
OPEN_MENU = "tap 206 27\ncolour 70 240 80 4 2b3a4c\n"
# The letters h, e, l, e on the on-screen keyboard, then the dialog's OK in its title bar.
TYPE_LOGIN = "colour 12 600 15 4 d4dae1\ntap 285 575\ntap 123 485\ntap 424 575\ntap 123 485\ntap 452 20\n"
SHOTS = ["map", "friends", "friend", "requests", "found", "talks", "friends-l", "friend-l"]


def events(d):
    return (MAP_READY + "shot {d}/map.png\n"
            + OPEN_MENU + "tap 240 343\n" + TOP + "shot {d}/friends.png\n"
            + "tap 200 50\n" + TOP + "shot {d}/friend.png\nback\n" + TOP + "back\n" + MAP_READY
            + OPEN_MENU + "tap 240 439\n" + TOP + "shot {d}/requests.png\nback\n" + MAP_READY
            + OPEN_MENU + "tap 240 391\n" + TYPE_LOGIN + TOP + "shot {d}/found.png\nback\n" + MAP_READY
            + "tap 148 28\ncolour 130 2 20 6 2b3a4c\nshot {d}/talks.png\nback\n" + MAP_READY
            + "turn\ntap 343 28\nchange 0 60 60 40\ntap 400 186\n" + TOP_L + "shot {d}/friends-l.png\n"
            + "tap 400 50\n" + TOP_L + "shot {d}/friend-l.png\n").format(d=d)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    keep = os.environ.get("KESTRUN_FRIENDS_TEXT_SHOTS")
    work = tempfile.mkdtemp(prefix="kestrun-friends-texts-")
    failures = []
    server = None
    try:
        certs = host_runs.test_certificates(work)
        if certs is None:
            print("openssl could not make the test certificates")
            return 77
        root = os.path.join(work, "bob")
        made = host_runs.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                             timeout=120 * SCALE)
        if made.returncode != 3 or not host_runs.settings_file(root):
            print(made.stdout + made.stderr)
            return 1
        server = talk_runs.Server.__new__(talk_runs.Server)
        server.start(work, certs, "friends-texts", script(int(time.time())))
        prepare(root, server, certs)
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        path = talk_runs.write_script(work, "texts.events", events(shots))
        fit_log = os.path.join(work, "fit.txt")
        output = os.path.join(work, "host.txt")
        with open(output, "w") as out:
            program = subprocess.Popen([args.host, "--headless", "--root", root, "--events", path,
                                        "--fit-log", fit_log], stdout=out, stderr=subprocess.STDOUT)
        status = talk_runs.finish(program, 180 * SCALE)
        if status != 3:
            failures.append("exit status %r" % status)
        failures.extend(script_waits_missed(output))
        if [s.get("query") for s in server.requests(30)] != ["Hele"]:
            failures.append("login searches %r, not one for 'Hele'" % server.requests(30))
        for name in SHOTS:
            if not os.path.exists(os.path.join(shots, name + ".png")):
                failures.append("no screenshot of the %s page" % name)
        misfits, shortened = host_runs.fit_log_lines(fit_log)
        for line in misfits:
            failures.append("a text that does not fit: " + (line if len(line) < 160 else line[:157] + "..."))
        for line in shortened:
            print("allowed: " + (line if len(line) < 160 else line[:157] + "..."))
        if keep:
            shutil.copytree(shots, keep, dirs_exist_ok=True)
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


if __name__ == "__main__":
    sys.exit(main())
