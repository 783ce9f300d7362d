#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root, driven by event scripts
that find an address on the built-in sample town: from the map's menu through Find and By
Address, the country is chosen at once (the only one); on the city list the on-screen keys
type "k" and the one city left (Kestrel) is tapped; on the street list "m" leaves Market Road
and Mill Lane (the keyboard closes) and Market Road is tapped; the building list then shows
the road's numbers 2, 4 and 6 with their distances, and choosing 4 opens it on "My route".
The host's screenshots at the end of the runs, the building list and the My route page, equal
reviewed goldens, and the choice is kept in the history file under the street's name. The
scripts wait on the screen, never for a fixed time: each tap is followed by a "change" of the
region that the next step redraws (the page title, the keyboard), and the last one by the
colour of a building of the My route page's map.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, history_holds, run  # noqa: E402

GOLDENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goldens")

# The text field's caret blinks on its own clock: its column is left out of the comparison.
CARET = "rectangle 18,66 34,102"
# The page title between the title bar's buttons; the keyboard's top rows (it opens on the
# English layout of the test content's settings).
TITLE = "change 130 4 205 36"
KEYBOARD = "change 8 440 464 80"
# The keyboard's rows, where the names left fit on the page and the keyboard closes.
ONE_LEFT = "change 8 500 464 80"

TO_BUILDINGS = """colour 27 771 1 1 194373
tap 27 771
{title}
tap 85 170
{title}
tap 85 170
{title}
tap 271 358
{title}
tap 197 83
{keyboard}
tap 379 575
{one}
tap 240 158
{title}
tap 271 422
{title}
tap 379 665
{one}
tap 240 158
{title}
tap 271 486
{title}
""".format(title=TITLE, keyboard=KEYBOARD, one=ONE_LEFT)

# Number 4 is the second row; My route's map shows the buildings in their grey.
TO_MY_ROUTE = TO_BUILDINGS + "tap 240 230\n" + TITLE + "\ncolour 165 395 4 4 d9d0c9\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-address-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        cases = [
            ("buildings", TO_BUILDINGS, "address-buildings-portrait.png", False),
            ("my-route", TO_MY_ROUTE, "address-my-route-portrait.png", True),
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
                masked.append(os.path.join(work, "masked-%d.png" % len(masked)))
                run(["convert", picture, "-fill", "black", "-draw", CARET, masked[-1]])
            differing = differing_pixels(masked[0], masked[1])
            if differing != 0:
                failures.append("%s: the screenshot %s differs from %s in %d pixels" % (name, shot, golden, differing))
            if history_holds(root, "Market Road") != chosen:
                failures.append("%s: the history %s the street" % (name, "lacks" if chosen else "holds"))
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
