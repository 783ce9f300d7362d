#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts
that search the built-in sample town's places of interest near the cursor: from the map's
menu through Find, Nearest Places and Cursor, "All types" lists every amenity of the town
nearest the cursor first with its distance, all nine on the list page, which opens by itself
since they fit; the search row's arrow opens the keyboard, whose keys type "p" (four names
have a word starting so, and the keyboard closes over them), a tap on the text field opens
the keyboard again and "a" leaves the two parkings; tapping the nearer one opens it on "My
route". A fourth run picks the "Auto" category instead of "All types": its four fuel
stations and parkings fit the list page, the text field opens the keyboard, and the same two
letters leave the same parkings (a golden of its own); the nearer one is opened. The host's
screenshots at the end of the runs equal reviewed goldens, and the chosen place is kept in the
history file only when it was opened. A last run on the root the first opening left shows
Find's History: the opened place with its type's icon (a golden).
The scripts wait on the screen, never for a fixed time: each tap is followed by a "change"
of the region that the next step redraws or by a colour that only the awaited state has.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, history_holds, run  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")

# The text field's caret blinks on its own clock; it stands at the field's left, after the
# width of the typed letters: that band is left out of the comparison.
CARET = "rectangle 18,66 64,102"
TITLE = "change 130 4 205 36"
# The keyboard's second row margin (only the keyboard has that colour there); the ninth row
# of the list page; the list page's background below its fourth and its second row.
KEYBOARD = "colour 15 575 1 1 d4dae1"
NINE_ROWS = "colour 15 740 1 1 ffffff"
FOUR_ROWS = "colour 15 575 1 1 f2f4f7"
TWO_ROWS = "colour 15 300 1 1 f2f4f7"

NEAR_CURSOR = """colour 27 771 1 1 194373
tap 27 771
{title}
tap 85 170
{title}
tap 240 140
{title}
tap 240 170
{title}
tap 260 76
{title}
{nine}
""".format(title=TITLE, nine=NINE_ROWS)

# "p" at the top row's right end (the list comes back over the four names with a word
# starting so), the text field for the keyboard again, "a" at the second row's left end.
LETTERS = """tap 449 485
{four}
tap 197 83
{keyboard}
tap 53 575
{four}
{two}
""".format(keyboard=KEYBOARD, four=FOUR_ROWS, two=TWO_ROWS)
# The arrow opens the keyboard.
TYPED = NEAR_CURSOR + "tap 431 83\n" + KEYBOARD + "\n" + LETTERS

# Station Parking is the first row; My route's map shows its name in the label colour
# beside the target marker on the place.
OPEN_FIRST = "tap 240 158\n" + TITLE + "\ncolour 286 397 1 1 1b222b\n"
OPENED = TYPED + OPEN_FIRST

# The "Auto" category is the second row of the category page; its four places fit the list
# page, and the text field opens the keyboard.
CATEGORY = NEAR_CURSOR.rsplit("tap 260 76", 1)[0] + """tap 240 139
{title}
{four}
tap 197 83
{keyboard}
""".format(title=TITLE, four=FOUR_ROWS, keyboard=KEYBOARD) + LETTERS
CATEGORY_OPENED = CATEGORY + OPEN_FIRST

CHOSEN = "Station Parking"

# Afterwards, on the root the opened run left: Find's History lists the opened place with
# the icon of its type.
HISTORY = """colour 27 771 1 1 194373
tap 27 771
{title}
tap 85 170
{title}
colour 85 170 1 1 ffffff
tap 240 324
{title}
""".format(title=TITLE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-poi-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        cases = [
            ("near-cursor", NEAR_CURSOR, "poi-near-cursor-portrait.png", False),
            ("typed", TYPED, "poi-typed-portrait.png", False),
            ("opened", OPENED, "poi-opened-portrait.png", True),
            ("category-typed", CATEGORY, "poi-category-typed-portrait.png", False),
            ("category-opened", CATEGORY_OPENED, "poi-opened-portrait.png", True),
        ]
        for name, events_text, golden, chosen in cases:
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            events = os.path.join(work, name + ".txt")
            with open(events, "w") as f:
                f.write(events_text)
            shot = os.path.join(work, name + ".png")
            made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot],
                       timeout=300)
            output = made.stdout + made.stderr
            if made.returncode != 3 or "did not" in output:
                failures.append("%s: exit %d %s" % (name, made.returncode, output[-400:]))
                continue
            masked = []
            for picture in (shot, os.path.join(GOLDENS, golden)):
                masked.append(os.path.join(work, "masked-%s-%d.png" % (name, len(masked))))
                run(["convert", picture, "-fill", "black", "-draw", CARET, masked[-1]])
            differing = differing_pixels(masked[0], masked[1])
            if differing != 0:
                failures.append("%s: the screenshot %s differs from %s in %d pixels" % (name, shot, golden, differing))
            if history_holds(root, CHOSEN) != chosen:
                failures.append("%s: the history %s %s" % (name, "lacks" if chosen else "holds", CHOSEN))
        opened = os.path.join(work, "opened")
        if os.path.isdir(opened):
            events = os.path.join(work, "history.txt")
            with open(events, "w") as f:
                f.write(HISTORY)
            shot = os.path.join(work, "history.png")
            made = run([args.host, "--headless", "--root", opened, "--events", events, "--screenshot", shot],
                       timeout=300)
            output = made.stdout + made.stderr
            if made.returncode != 3 or "did not" in output:
                failures.append("history: exit %d %s" % (made.returncode, output[-400:]))
            else:
                differing = differing_pixels(shot, os.path.join(GOLDENS, "poi-history-portrait.png"))
                if differing != 0:
                    failures.append("history: the screenshot %s differs from poi-history-portrait.png in %d pixels"
                                    % (shot, differing))
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
