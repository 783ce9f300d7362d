#!/usr/bin/python3
"""The friends menu's entries through the real program, against the friends test server (on
127.0.0.1, started here and stopped at the end). The server logs bob in and sends his one
friend anna (online, her phone on the map), one incoming friendship request from boris with
its message, and answers a login search with the user hele and her profile.

One headless run: once anna's marker shows (bob is logged in and the lists are in), the
friends button's menu is opened; it offers every entry enabled and counts the request. Its
"Friends" entry opens the friends list with anna's row; "Friendship requests (1)" opens the
requests page with boris's row and his message; "Find friends" asks for a login, which is
typed on the on-screen keyboard and confirmed: the server is asked for that login and for
the profile of the user it found, whose person page then shows. The host quits through its
normal path. Each page is compared with a reviewed reference by ImageMagick's compare.

--update rewrites the references from this run (review them before committing); --out
keeps the screenshots in a folder.
Exit status 77 when openssl or ImageMagick is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import friends_map_runs  # noqa: E402
import talk_runs  # noqa: E402
import host_runs  # noqa: E402

SCALE = float(os.environ.get("KESTRUN_TIME_SCALE", "1"))
REFERENCES = os.path.join(SOURCE, "tests", "fixtures", "friends")

FRIEND, ASKING, FOUND = 10, 12, 60
LOGIN_TYPED = "Hele"


def script(now):
    anna = friends_map_runs.point(-35, -8)
    return {"friends": {"answers": [
        {"on": 0, "send": [
            {"type": 1, "user": 20, "device": 8, "token": "tk", "fields": [[0, "bob"]], "devices": [[8, "Phone"]]},
            {"type": 3, "complete": 1, "users": [
                {"user": FRIEND, "status": 1, "fields": [[0, "anna"]],
                 "devices": [{"id": 101, "status": 1, "name": "Phone"}]}]},
            {"type": 34, "entries": [{"list": 1, "direction": 0, "state": 0, "user": ASKING, "login": "boris",
                                      "message": "Hello from Boris"}]},
            {"type": 8, "devices": [[101, 1]], "users": [[FRIEND, 1]]},
            {"type": 12, "positions": [[101, anna[0], anna[1], now - 5, 0]]}]},
        {"on": 30, "send": [{"type": 31, "items": [[FOUND, "hele", ""]]}]},
        {"on": 32, "send": [{"type": 33, "fields": [[0, "hele"], [2, "Harbour"]]}]}]}}


# The screenshots and the part of each compared with its reference: of the menu its entries
# below the first, which the menu's blinking focus may or may not show highlighted (the
# dimmed map around it shows the clock).
MENU_CROP = "360x246+60+320"
PAGE_CROP = "480x800+0+0"
SHOTS = {"menu": ("friends_menu.png", MENU_CROP), "list": ("friends_list_page.png", PAGE_CROP),
         "requests": ("friendship_requests_page.png", PAGE_CROP), "found": ("found_login_page.png", PAGE_CROP)}

# Anna's marker (the green edge of her plate) tells that bob is logged in with his lists; the
# friends button (the third of the top row) opens its menu, whose dark title bar is awaited.
# The pages' waits are for the white of their rows where the empty page has its ground:
# anna's one-line row reaches row 100, boris's row with his message row 120, and the person
# page's card of the user found fills its upper left corner.
MAP_READY = "colour 180 573 1 10 2d9449\n"
OPEN_MENU = "tap 206 27\ncolour 70 240 80 4 2b3a4c\n"
# The letters h, e, l, e on the on-screen keyboard, then the dialog's OK in its title bar.
TYPE_LOGIN = "colour 12 600 15 4 d4dae1\ntap 285 575\ntap 123 485\ntap 424 575\ntap 123 485\ntap 452 20\n"


def events(shots):
    return (MAP_READY + OPEN_MENU + "shot %s\n" % shots["menu"]
            + "tap 240 343\ncolour 150 100 150 4 ffffff\nshot %s\nback\n" % shots["list"]
            + MAP_READY + OPEN_MENU + "tap 240 439\ncolour 300 120 100 4 ffffff\nshot %s\nback\n" % shots["requests"]
            + MAP_READY + OPEN_MENU + "tap 240 391\n" + TYPE_LOGIN
            + "colour 20 53 180 3 ffffff\ncolour 180 4 40 3 2b3a4c\nshot %s\n" % shots["found"])


def differing(shot, crop, reference, work, name):
    """Pixels of the shot's crop that differ from the reference (ImageMagick's count, with
    2% fuzz); -1 when the pictures cannot be compared."""
    cropped = os.path.join(work, name + "-crop.png")
    subprocess.run(["convert", shot, "-crop", crop, "+repage", cropped], check=True)
    compared = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", cropped, reference,
                               os.path.join(work, name + "-diff.png")], capture_output=True, text=True)
    try:
        return float(compared.stderr.strip().split(" ")[0]), cropped
    except ValueError:
        return -1, cropped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--out")
    args = parser.parse_args()
    if not shutil.which("compare") or not shutil.which("convert"):
        print("ImageMagick is missing")
        return 77

    work = tempfile.mkdtemp(prefix="kestrun-friends-menu-")
    failures = []
    server = None
    try:
        certs = host_runs.test_certificates(work)
        if certs is None:
            print("openssl could not make the test certificates")
            return 77
        root = os.path.join(work, "bob")
        subprocess.run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                       capture_output=True, timeout=120 * SCALE, check=False)
        if not talk_runs.settings_file(root):
            failures.append("the fresh root has no settings file")
            return 1

        server = talk_runs.Server.__new__(talk_runs.Server)
        server.start(work, certs, "friends-menu", script(int(time.time())))
        friends_map_runs.prepare(root, server, certs)
        shots = {name: os.path.join(work, name + ".png") for name in SHOTS}
        path = talk_runs.write_script(work, "menu.events", events(shots))
        status = talk_runs.finish(
            talk_runs.start_host(args.host, root, os.path.join(work, "host.txt"), path, os.path.join(work, "end.png")),
            120 * SCALE)
        if status != 3:
            failures.append("exit status %r" % status)
        failures.extend(friends_map_runs.script_waits_missed(os.path.join(work, "host.txt")))

        # What the server was asked: the login typed (its first letter upper case, as the
        # keyboard starts a text), then the profile of the one user that search found.
        searches = server.requests(30)
        if [s.get("query") for s in searches] != [LOGIN_TYPED]:
            failures.append("login searches %r, not one for %r" % (searches, LOGIN_TYPED))
        profiles = server.requests(32)
        if [p.get("user") for p in profiles] != [FOUND]:
            failures.append("profile requests %r, not one for user %d" % (profiles, FOUND))

        for name, (file_name, crop) in SHOTS.items():
            if not os.path.exists(shots[name]):
                failures.append("no screenshot of the %s" % name)
                continue
            reference = os.path.join(REFERENCES, file_name)
            if args.update:
                subprocess.run(["convert", shots[name], "-crop", crop, "+repage", reference], check=True)
                print("reference written: " + reference)
                continue
            count, cropped = differing(shots[name], crop, reference, work, name)
            if count < 0 or count > 40:
                failures.append("the %s differs from %s in %s pixels (shot: %s)" % (name, reference, count, cropped))
        if args.out:
            os.makedirs(args.out, exist_ok=True)
            for shot in shots.values():
                if os.path.exists(shot):
                    shutil.copy(shot, args.out)
    finally:
        if server and server.process.poll() is None:
            server.stop()
        for failure in failures:
            print("FAIL: " + failure)
        if failures:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("friends menu runs: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
