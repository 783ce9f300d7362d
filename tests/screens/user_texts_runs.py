#!/usr/bin/python3
"""Hard user texts through the real program: waypoints and remembered places (history and
favourites) named with 2,000 characters, right-to-left text, mixed scripts and stacks of
combining marks, and friends' talks with such names and messages, written into a fresh
root's files by the fixture writers, then shown on the waypoints, history and favourites
pages, a waypoint's own page, the talks page and a talk, and the satellites page without a
GPS receiver, in portrait and landscape, in one headless run. The run ends normally (no
crash, no hang), every page is shot, and the fit log (the host's --fit-log) holds no text
clipped at its box's sides, taller than its box or in a box that reaches past its parent or
the screen; the texts cut short with ".." where their rows ask for that are listed. KESTRUN_USER_TEXT_SHOTS=DIR keeps the screenshots there.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import fit_log_lines, run, set_settings, settings_file  # noqa: E402

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
SETTLED = {"ShowLicense": "0", "ShowSafetyWarning": "0", "MapLanguage": "1033", "QuitPromptDontAsk": "1",
           "CanUseInternetForServices": "0", "EnableKestrunJams": "0", "EnableKestrunFriends": "0",
           # No port scan for a receiver: the run has none, and the satellites page says so.
           "ScanCOMPorts": "0"}

LONG = ("Kestrel Market Road " * 100)[:2000]
RIGHT_TO_LEFT = ("\u05e9\u05d5\u05e7 \u05d4\u05e2\u05d9\u05e8 \u0633\u0648\u0642 \u0627\u0644\u0645\u062f\u064a\u0646\u0629 " * 60)[:2000]
MIXED = "Stra\u00dfe \u6771\u4eac \u0645\u0631\u062d\u0628\u0627 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430 (12) \u05e9\u05dc\u05d5\u05dd \u0939\u093f\u0928\u094d\u0926\u0940"
COMBINING = "Ze\u0301\u0302\u0303\u0304\u0308\u030a\u0327\u0328" * 8 + " q\u0323\u0307" * 20
NAMES = [LONG, RIGHT_TO_LEFT, MIXED, COMBINING]


def write_fixtures(root, work):
    gps = None
    for folder, folders, _ in os.walk(root):
        if os.path.basename(folder) == "IsolatedStore":
            gps = os.path.join(folder, "GPS Tracks and Waypoints")
            break
    if gps is None:
        return "no store in the fresh root"
    os.makedirs(gps, exist_ok=True)
    waypoints = os.path.join(work, "waypoints.json")
    with open(waypoints, "w", encoding="utf-8") as f:
        json.dump({"waypoints": [{"x": 1000 + i, "y": 2000, "type": 18, "texts": [name, name]}
                                 for i, name in enumerate(NAMES)]}, f)
    made = run([sys.executable, os.path.join(TOOLS, "wptwriter", "wptwriter.py"), waypoints,
                os.path.join(gps, "DataWpts.02.bin")])
    if made.returncode != 0:
        return "wptwriter failed: " + made.stderr
    places = [{"type": 16, "kind": 2, "x": 5 + i, "y": 6, "texts": [name, name], "uses": 1}
              for i, name in enumerate(NAMES)]
    history = os.path.join(work, "history.json")
    with open(history, "w", encoding="utf-8") as f:
        json.dump({"version": 5, "history": places, "favourites": places}, f)
    made = run([sys.executable, os.path.join(TOOLS, "history_fixture.py"), history,
                os.path.join(gps, "History.05.bin")])
    if made.returncode != 0:
        return "history_fixture failed: " + made.stderr
    talks = os.path.join(work, "talks.json")
    with open(talks, "w", encoding="utf-8") as f:
        # Friends' talks and, newer and so listed first, text message talks, both named and
        # written with the hard texts; incoming and outgoing messages in turn.
        def messages(start):
            return [{"id": 2 * j + 1, "time": start + 60 * j, "flags": 1 - j % 2, "text": message}
                    for j, message in enumerate(NAMES)]
        json.dump({"talks": [{"user": 70 + i, "name": name, "messages": messages(1798000000)}
                             for i, name in enumerate(NAMES)] +
                            [{"number": "+4930555%04d" % i, "name": name, "messages": messages(1798100000)}
                             for i, name in enumerate(NAMES)]}, f)
    made = run([sys.executable, os.path.join(TOOLS, "talks_dump.py"), "--write-json", talks,
                os.path.join(gps, "KestrunTalks.bin")])
    if made.returncode != 0:
        return "talks_dump failed: " + made.stderr
    return None


# The talks page from the status bar's messages button (waiting for its title bar), and the
# first talk on it (waiting for its own title), each closed again once the screen changed.
def talks(button, first_row, o):
    top = "change 0 0 %d 40\n" % (400 if o == "p" else 720)
    return ("tap %d %d\ncolour 130 2 20 6 2b3a4c\nshot {d}/talks-%s.png\n" % (button + (o,)) +
            "tap %d %d\n%sshot {d}/talk-%s.png\nback\n%sback\n%s" % (first_row + (top, o, top, top)))


# The find menu's cells, portrait and landscape, and the first row of a list page.
# The satellites page from the status bar's satellites menu: with no GPS receiver (the run
# gives none) its status line reads "No connection to GPS receiver.".
def satellites(button, entry, o):
    top = "change 0 0 %d 40\n" % (400 if o == "p" else 720)
    return ("tap %d %d\nchange 0 60 60 40\ntap %d %d\n%sshot {d}/satellites-%s.png\nback\n%s"
            % (button + entry + (top, o, top)))


def pages(menu, find, waypoints, history, favourites, first_row, o):
    steps = []
    for cell, name in ((waypoints, "waypoints"), (history, "history"), (favourites, "favourites")):
        steps += ["tap %d %d" % menu, "tap %d %d" % find, "tap %d %d" % cell, "shot {d}/%s-%s.png" % (name, o)]
        if name == "waypoints":
            steps += ["tap %d %d" % first_row, "shot {d}/waypoint-%s.png" % o, "back"]
        steps += ["back", "back", "back"]
    return "\n".join(steps) + "\n"


SCRIPT = ("await\nback\nawait\nback\n" +
          pages((29, 771), (85, 230), (78, 320), (240, 320), (400, 320), (200, 158), "p") +
          talks((148, 28), (240, 165), "p") +
          satellites((264, 28), (220, 390), "p") +
          "turn\nchange 0 0 400 40\n" +
          pages((29, 451), (106, 200), (557, 150), (714, 150), (86, 365), (300, 158), "l") +
          talks((240, 28), (400, 165), "l") +
          satellites((446, 28), (400, 230), "l"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    keep = os.environ.get("KESTRUN_USER_TEXT_SHOTS")
    work = tempfile.mkdtemp(prefix="kestrun-user-texts-")
    failures = []
    try:
        root = os.path.join(work, "root")
        made = run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(root):
            print(made.stdout + made.stderr)
            return 1
        set_settings(settings_file(root), SETTLED)
        problem = write_fixtures(root, work)
        if problem:
            print(problem)
            return 1
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        events = os.path.join(work, "events.txt")
        with open(events, "w") as f:
            f.write(SCRIPT.format(d=shots))
        fit_log = os.path.join(work, "fit.txt")
        made = run([args.host, "--headless", "--root", root, "--content", args.content, "--events", events,
                    "--fit-log", fit_log], timeout=300)
        if made.returncode != 3:
            failures.append("exit %d %s" % (made.returncode, made.stderr[-600:]))
        for line in made.stderr.splitlines():
            if "event script line" in line:
                failures.append(line)
        for name in ("waypoints", "waypoint", "history", "favourites", "talks", "talk", "satellites"):
            for o in ("p", "l"):
                if not os.path.exists(os.path.join(shots, "%s-%s.png" % (name, o))):
                    failures.append("no screenshot of the %s page (%s)" % (name, o))
        misfits, shortened = fit_log_lines(fit_log)
        for line in misfits:
            failures.append("a text that does not fit: " + (line if len(line) < 160 else line[:157] + "..."))
        for line in shortened:
            print("allowed: " + (line if len(line) < 160 else line[:157] + "..."))
        if keep:
            shutil.copytree(shots, keep, dirs_exist_ok=True)
    finally:
        if failures:
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
