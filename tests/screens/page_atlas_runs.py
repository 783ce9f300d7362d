#!/usr/bin/python3
"""The page atlas: headless runs of the program that walk the map, the main menu and the
pages it opens, the settings pages, the friends' menu and settings, the talks, the weather
page and the dialogs some of them open, in portrait and landscape, by day and by night,
writing a screenshot of each page with the event script's shot lines (many pages to one
run; the day and night runs at the same time). Every screenshot equals its
reviewed picture in tests/fixtures/atlas/ but for the status bar's clock and a few pixels
(ImageMagick's compare -metric AE), and the fit log of the runs (the host's --fit-log) holds
no text cut at its box's sides or taller than its box. KESTRUN_UPDATE_GOLDEN=1 writes the
screenshots as the new reviewed pictures; KESTRUN_ATLAS_SHOTS=DIR keeps them there.
"""

import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, run, set_settings, settings_file  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "atlas")
# The start-up questions settled: no licence, no safety warning, the map language chosen,
# online services off and no exit question.
SETTLED = {"ShowLicense": "0", "ShowSafetyWarning": "0", "MapLanguage": "1033", "QuitPromptDontAsk": "1",
           "CanUseInternetForServices": "0", "EnableKestrunJams": "0", "EnableKestrunFriends": "0"}
# Pixels that may differ from the reviewed picture: the clock of the status bar and the
# caret's blink.
TOLERANCE = 600

# The two questions of the first map frame (jams, friends), answered No; the first is shot.
START = "await\nshot {d}/question-p.png\nback\nawait\nback\n"

# After each tap or back key that opens or closes a page, the script waits for the screen to
# change where every page differs, so that on a busy machine the next tap does not land in
# the middle of the change: the top band left of the clock (the status bar, a title bar, or
# the status bar dimmed under a popup menu). A tap on the status bar itself would change it
# at once by the pressed button: those wait on a strip of the map at the left instead.
TOP = {"p": "change 0 0 400 40\n", "l": "change 0 0 720 40\n"}
MAP_STRIP = "change 0 60 60 40\n"


def tap(point, o):
    return "tap %d %d\n" % point + TOP[o]


def back(o):
    return "back\n" + TOP[o]


def status_tap(point):
    return "tap %d %d\n" % point + MAP_STRIP


# Each page is opened from the map through the main menu and closed back to the map. The
# menu's tiles are tapped where they lie whether the menu stands at the top of its page or,
# as when it is shown again, in its middle.
def through_menu(menu, tile, name, o, inner=()):
    steps = tap(menu, o) + tap(tile, o) + "shot {d}/%s.png\n" % name
    for point, inner_name in inner:
        steps += tap(point, o) + "shot {d}/%s.png\n" % inner_name + back(o)
    return steps + back(o) + back(o)


# A page of a menu's page opened from the map, and closed back to the map: each from a
# fresh menu, whose tiles stand where they do at its top (a menu shown again may keep the
# scroll of a page left before).
def from_the_map(menu, tile, cell, name, o):
    return tap(menu, o) + tap(tile, o) + tap(cell, o) + "shot {d}/%s.png\n" % name + back(o) + back(o) + back(o)


# The settings pages of the settings menu's grid, portrait and landscape cells, each tapped
# at its centre.
SETTINGS_PAGES_P = [((85, 324), "interface-p"), ((395, 324), "online-p"), ((395, 511), "system-p"),
                    ((85, 698), "gauges-p")]
SETTINGS_PAGES_L = [((557, 130), "interface-l"), ((86, 300), "online-l"), ((557, 300), "system-l"),
                    ((714, 300), "gauges-l")]


# The status bar's service buttons: the friends' menu and the friends' settings it opens,
# the talks page (messages) and the weather page (online).
def status_pages(friends, settings_entry, talks, weather, o, new_talk=None):
    talk_dialog = tap(new_talk, o) + "shot {d}/contacts-dialog-%s.png\n" % o + back(o) if new_talk else ""
    return (status_tap(friends) + "shot {d}/friends-menu-%s.png\n" % o +
            tap(settings_entry, o) + "shot {d}/friends-settings-%s.png\n" % o + back(o) +
            status_tap(talks) + "shot {d}/talks-%s.png\n" % o + talk_dialog + back(o) +
            status_tap(weather) + "shot {d}/weather-%s.png\n" % o + back(o))


MENU_P, MENU_L = (29, 771), (29, 451)
# A switch to the other skin with the Interface page open: the page right after the switch
# ("switched") must equal the page opened again ("reopened"), the labels' colours included.
NIGHT_SWITCH = (tap(MENU_P, "p") + tap((85, 480), "p") + tap((85, 324), "p") + tap((240, 294), "p") +
                "shot {s}/switched.png\n" + back("p") + tap((85, 324), "p") + "shot {s}/reopened.png\n" +
                back("p") + back("p") + back("p"))
PORTRAIT = (START + "shot {d}/map-p.png\n" + tap(MENU_P, "p") + "shot {d}/menu-p.png\n" + back("p") +
            through_menu(MENU_P, (85, 230), "find-p", "p",
                         [((240, 135), "nearest-p"), ((78, 320), "waypoints-p"), ((240, 320), "history-p"),
                          ((400, 320), "favourites-p"), ((78, 510), "coordinates-p")]) +
            through_menu(MENU_P, (240, 230), "route-p", "p") +
            through_menu(MENU_P, (85, 480), "settings-p", "p") +
            "".join(from_the_map(MENU_P, (85, 480), cell, name, "p") for cell, name in SETTINGS_PAGES_P) +
            status_pages((205, 28), (240, 487), (148, 28), (378, 28), "p", new_talk=(240, 775)) +
            # The skin chooser of the Interface page.
            tap(MENU_P, "p") + tap((85, 480), "p") + tap((85, 324), "p") + tap((240, 212), "p") +
            "shot {d}/skin-dialog-p.png\n" + back("p") + back("p") + back("p") + back("p") +
            # The satellites button's menu in the status bar, and the satellites page from it.
            status_tap((264, 28)) + "shot {d}/satellites-menu-p.png\n" + tap((220, 390), "p") +
            "shot {d}/satellites-p.png\n" + back("p") +
            # The turn's first landscape frame ends the wait (a new size is a change): on a
            # busy machine the shot's still screen could otherwise come before it.
            "turn\n" + TOP["p"] + "shot {d}/map-l.png\n" + tap(MENU_L, "l") + "shot {d}/menu-l.png\n" + back("l") +
            status_tap((446, 28)) + "shot {d}/satellites-menu-l.png\n" + tap((400, 230), "l") +
            "shot {d}/satellites-l.png\n" + back("l") +
            through_menu(MENU_L, (106, 200), "find-l", "l") +
            through_menu(MENU_L, (302, 200), "route-l", "l") +
            through_menu(MENU_L, (694, 200), "settings-l", "l") +
            "".join(from_the_map(MENU_L, (694, 200), cell, name, "l") for cell, name in SETTINGS_PAGES_L) +
            status_pages((343, 28), (400, 330), (240, 28), (653, 28), "l") + "turn\n")


def without_clock(folder, shot, golden):
    """The two pictures with the status bar's clock tile painted over where the page shows
    the status bar (the map and what lies over it); other pages as they are."""
    if not os.path.basename(shot).startswith(("map-", "question-", "satellites-menu-", "friends-menu-")):
        return shot, golden
    out = []
    for index, picture in enumerate((shot, golden)):
        masked = os.path.join(folder, "masked-%d.png" % index)
        try:
            with Image.open(picture) as image:
                image = image.convert("RGB")
                ImageDraw.Draw(image).rectangle((image.width - 74, 0, image.width, 57), fill=(0, 0, 0))
                image.save(masked)
        except OSError:
            return shot, golden
        out.append(masked)
    return out


def variant_run(args, work, fresh, shots, update, keep, variant, night, fit_log):
    """The run of one variant (day or night) on its own copy of the fresh root: the failures
    of its screenshots against their reviewed pictures."""
    failures = []
    root = os.path.join(work, variant)
    shutil.copytree(fresh, root, symlinks=True)
    set_settings(settings_file(root), {"NightMode": night})
    folder = os.path.join(shots, variant)
    os.makedirs(folder)
    events = os.path.join(work, variant + ".txt")
    switch = os.path.join(work, "switch")
    os.makedirs(switch, exist_ok=True)
    # The clock-less copies of this run's pictures.
    masks = os.path.join(work, variant + "-masked")
    os.makedirs(masks)
    with open(events, "w") as f:
        f.write(PORTRAIT.format(d=folder))
        if variant == "day":
            f.write(NIGHT_SWITCH.format(s=switch))
    made = run([args.host, "--headless", "--root", root, "--events", events, "--fit-log", fit_log],
               timeout=600)
    if made.returncode != 3:
        failures.append("%s: exit %d %s" % (variant, made.returncode, made.stderr[-600:]))
    for line in made.stderr.splitlines():
        if "event script line" in line:
            failures.append("%s: %s" % (variant, line))
    for name in sorted(os.listdir(folder)):
        shot = os.path.join(folder, name)
        golden = os.path.join(GOLDEN, variant + "-" + name)
        if update:
            os.makedirs(GOLDEN, exist_ok=True)
            shutil.copyfile(shot, golden)
        if not os.path.exists(golden):
            failures.append("%s %s: no reviewed picture %s" % (variant, name, golden))
            continue
        differing = differing_pixels(*without_clock(masks, shot, golden))
        if differing < 0 or differing > TOLERANCE:
            failures.append("%s %s: %d pixels differ from the reviewed picture" % (variant, name, differing))
    if variant == "day":
        # The open page takes the new skin's colours at once: dark text left on the
        # dark night boxes would differ from the page opened again.
        pair = [os.path.join(switch, n) for n in ("switched.png", "reopened.png")]
        differing = differing_pixels(*pair)
        if differing != 0:
            failures.append("the page shown during the switch to the night skin differs from the page "
                            "opened again in %d pixels" % differing)
        if keep:
            for name in pair:
                if os.path.exists(name):
                    shutil.copyfile(name, os.path.join(folder, "night-switch-" + os.path.basename(name)))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    update = bool(os.environ.get("KESTRUN_UPDATE_GOLDEN"))
    keep = os.environ.get("KESTRUN_ATLAS_SHOTS")
    work = tempfile.mkdtemp(prefix="kestrun-atlas-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(fresh):
            print(made.stdout + made.stderr)
            return 1
        set_settings(settings_file(fresh), SETTLED)
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        # The day and night runs mostly wait on the program: they go at the same time, each
        # on its own copy of the root and with its own fit log.
        fit_logs = [os.path.join(work, "fit-%s.txt" % variant) for variant in ("day", "night")]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for found in pool.map(lambda v: variant_run(args, work, fresh, shots, update, keep, *v),
                                  (("day", "0", fit_logs[0]), ("night", "2", fit_logs[1]))):
                failures += found
        misfits = set()
        shortened = set()
        for fit_log in fit_logs:
            if os.path.exists(fit_log):
                with open(fit_log, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        if line.startswith(("cut\t", "tall\t")):
                            misfits.add(line.rstrip("\n"))
                        elif line.startswith("short\t"):
                            shortened.add(line.rstrip("\n"))
        for line in sorted(misfits):
            failures.append("a text that does not fit: " + line)
        # Texts shortened with ".." where their control asks for it are allowed: listed.
        for line in sorted(shortened):
            print("allowed: " + line)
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
