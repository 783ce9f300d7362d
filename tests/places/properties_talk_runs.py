#!/usr/bin/python3
"""The properties page's message button through the real program: the headless host starts
with --contacts and a one-card vCard book; a tap on the sample map's village opens its
balloon, the balloon its properties page, and the message button the talk list in its select
mode (empty). "Create new talk" offers the contacts (a text message is the only transport that
can send), the card's row makes the talk, and the page hands the place over: the talk dialog
opens with the village's name as the draft and its position attached. The screenshot at the
end equals a reviewed golden (the input's caret masked), and tools/talks_dump.py reads the
talks file back with the one talk of the card's number and no message. Leaving the talk list
with Back instead makes no talk and returns to the page.
The scripts wait on the screen, never for a fixed time: each tap is followed by a change of
the region the next state redraws or by a colour only the awaited state has.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools")
sys.path.insert(0, os.path.join(HERE, "..", "host"))
from host_runs import differing_pixels, run, set_setting  # noqa: E402

GOLDENS = os.path.join(HERE, "goldens")
TITLE = "change 130 4 205 36"
# The map is drawn (its menu button); the village's balloon; the page's message button; the
# talk list's "Create new talk"; the first contact row; the talk list's Back. A change of the
# title alone may come from a frame on the way (the map's own top redrawn under load), so the
# page and the talk list are each awaited by a colour only they show as well before the next
# tap: the page's first page mark and the talk list's red count at its input.
PAGE_SHOWN = "colour 200 720 8 1 144890"
TALK_LIST_SHOWN = "colour 387 83 1 1 c82a24"
OPEN_PAGE = """colour 27 771 1 1 194373
tap 297 652
change 200 560 200 80
tap 297 610
{title}
{page}
tap 448 184
{title}
{talks}
""".format(title=TITLE, page=PAGE_SHOWN, talks=TALK_LIST_SHOWN)
SENT = OPEN_PAGE + "tap 240 768\n" + TITLE + "\ntap 240 152\n" + TITLE + "\n"
DECLINED = OPEN_PAGE + "tap 36 21\n" + TITLE + "\n"
# The caret of the talk's input blinks on its own clock.
CARET = "rectangle 120,345 128,375"
BOOK = ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Baker;Ann;;;\r\nFN:Ann Baker\r\nTEL;TYPE=CELL:+49 170 1234567\r\n"
        "END:VCARD\r\n")


def talks(root):
    """The talks file's talk lines as talks_dump.py prints them; None when it cannot read it."""
    for folder, _, files in os.walk(root):
        if "KestrunTalks.bin" in files:
            made = run([sys.executable, os.path.join(TOOLS, "talks_dump.py"), os.path.join(folder, "KestrunTalks.bin")])
            if made.returncode != 0:
                return None
            return [line for line in made.stdout.splitlines() if line.startswith("talk ")]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrun-properties-talk-")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3:
            print(made.stdout + made.stderr)
            return 1
        # The page's first opening would ask about online information.
        set_setting(fresh, "FirstPropertiesOpening", "0")
        # The town at level 10, where the taps below find the village.
        set_setting(fresh, "MapZoom", "10")
        book = os.path.join(work, "book.vcf")
        with open(book, "w", newline="") as f:
            f.write(BOOK)
        cases = [
            ("sent", SENT, ["talk 0 number=+49 170 1234567 name=Baker Ann messages=0 draft="]),
            ("declined", DECLINED, []),
        ]
        for name, events_text, expected in cases:
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            events = os.path.join(work, name + ".txt")
            with open(events, "w") as f:
                f.write(events_text)
            shot = os.path.join(work, name + ".png")
            made = run([args.host, "--headless", "--root", root, "--content", args.content, "--contacts", book,
                        "--events", events, "--screenshot", shot], timeout=300)
            output = made.stdout + made.stderr
            if made.returncode != 3 or "did not" in output:
                failures.append("%s: exit %d %s" % (name, made.returncode, output[-400:]))
                continue
            found = talks(root)
            if found != expected:
                failures.append("%s: the talks file holds %s, not %s" % (name, found, expected))
            if name == "sent":
                masked = []
                for picture in (shot, os.path.join(GOLDENS, "properties-talk-draft-portrait.png")):
                    masked.append(os.path.join(work, "masked-%d.png" % len(masked)))
                    subprocess.run(["convert", picture, "-fill", "black", "-draw", CARET, masked[-1]], check=True)
                differing = differing_pixels(masked[0], masked[1])
                if differing != 0:
                    failures.append("sent: the screenshot %s differs from the golden in %d pixels" % (shot, differing))
    finally:
        if failures:
            print("\n".join(failures))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
