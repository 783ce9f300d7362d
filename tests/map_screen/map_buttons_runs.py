#!/usr/bin/python3
"""Headless runs of the program with every round map button shown, on a fresh device root
whose skin has the buttons' pictures replaced by the overlay peer's (an opaque 40 x 40 body
in a colour of the picture's own with a lettered stripe, made with ImageMagick). Each
button's body is found in the screenshot by its colour, at its natural size, and equals its
picture as Pillow reads it from the same file (ImageMagick's compare -metric AE gives 0);
exactly one picture of each button's family shows, the one of the state the run puts the
services in (GPS without a fix, jams turned off, no recording, no update, no forecast). A
second run with the compass and the sound kinds switched off in the settings file shows
neither and still every other button; a third, fed fixes from an NMEA file through the host's
location source, shows the stable-connection picture. Exit code 77 (skipped) without numpy, zip or ImageMagick.
"""

import argparse
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import differing_pixels, run, settings_file  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 480, 800
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "screens", "peers"))

# Every picture a round button of the map shows in one of its states, by button.
FAMILIES = {
    "menu": ["mb_menu"],
    "auto position": ["mb_auto_position_off"],
    "zoom in": ["mb_zoom_in", "mb_zoom_in_d"],
    "zoom out": ["mb_zoom_out", "mb_zoom_out_d"],
    "2D/3D": ["mb_3d", "mb_2d", "mb_3d_d"],
    "compass": ["mb_compass_0", "mb_compass_45", "mb_compass_90", "mb_compass_135", "mb_compass_180",
                "mb_compass_225", "mb_compass_270", "mb_compass_315"],
    "sound": ["mb_sound_on", "mb_sound_off"],
    "record": ["mb_record_on", "mb_record_off"],
    "weather": ["mb_weather_none", "mb_weather_clear"],
    "road events": ["mb_event", "mb_event_info"],
    "GPS": ["mb_satellites_off", "mb_satellites_on", "mb_satellites_n_on", "mb_satellites_bad",
            "mb_satellites_n_bad", "mb_satellites_connected", "mb_satellites_n_connected"],
    "jams": ["mb_jam_disabled", "mb_jam_red", "mb_jam_n_red", "mb_jam_yellow", "mb_jam_load", "mb_jam_green",
             "mb_jam_n_green"],
    "update": ["mb_kestrun_update_idle", "mb_kestrun_update_running", "mb_kestrun_update_paused",
               "mb_kestrun_update_install", "mb_kestrun_update_error", "mb_kestrun_update_found"],
    "messages": ["mb_sms", "mb_sms_none"],
    "friends": ["mb_friends_off", "mb_friends_on", "mb_friends_having_news", "mb_friends_having_troubles"],
}
# What a run without fixes, online data, recording, downloads or forecasts shows, north up,
# at the level the first start chose, where the view can neither tilt nor flatten: the GPS
# runs (the operating system's source) without a fix.
EXPECTED = {
    "menu": "mb_menu", "auto position": "mb_auto_position_off", "zoom in": "mb_zoom_in", "zoom out": "mb_zoom_out", "2D/3D": "mb_3d_d",
    "compass": "mb_compass_0", "sound": "mb_sound_on", "record": "mb_record_off", "weather": "mb_weather_none",
    "road events": "mb_event", "GPS": "mb_satellites_on", "jams": "mb_jam_disabled",
    "update": "mb_kestrun_update_idle", "messages": "mb_sms_none", "friends": "mb_friends_off",
}
BODY = 40
# The insets of the pictures' content run: the lower right quarter, where a button writes
# its number or caption; it is left out of the comparison.
CONTENT = (20, 20, 2, 2)


def outside_content(mask):
    """The mask with the body's content box cleared."""
    left, top, right, bottom = CONTENT
    mask = mask.copy()
    mask[top:BODY - bottom, left:BODY - right] = False
    return mask


def set_lines(root, lines):
    """Replaces every line of the keys given with the lines given (a key may have several
    indexed lines)."""
    path = settings_file(root)
    keys = {line.split("=")[0].strip() for line in lines}
    with open(path, encoding="utf-8", newline="") as f:
        kept = [line for line in f.read().splitlines() if line.split("=")[0].strip() not in keys]
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(kept + lines) + "\r\n")


def skin_file(root):
    found = glob.glob(os.path.join(root, "Applications", "Install", "*", "Install", "Kestrun.qs2"))
    return found[0] if found else None


def make_pictures(folder, names):
    """The peer's round-button picture for each name, each in a colour of its own."""
    import overlay_pictures
    os.makedirs(folder, exist_ok=True)
    used = set()
    for index, name in enumerate(names):
        step = index
        while True:
            fill = (48 + step * 37 % 160, 48 + step * 71 % 160, 48 + step * 113 % 160)
            if fill not in used:
                break
            step += len(names)
        used.add(fill)
        path = os.path.join(folder, name + ".png")
        overlay_pictures.plate(path, (BODY, 0, 0), (BODY, 0, 0), CONTENT, ["#%02X%02X%02X" % fill] * 9)
        stripe = 4 + index * 5 % 16
        overlay_pictures.convert([path, "-fill", "#FFFFFF", "-draw", "rectangle %d,4 %d,18" % (stripe, stripe + 3),
                                  "PNG32:" + path])


def test_skin(root, work):
    """Replaces the day pictures of every button state in the root's skin by the peer's."""
    folder = os.path.join(work, "pictures")
    names = [name for family in FAMILIES.values() for name in family]
    make_pictures(os.path.join(folder, "480x800x254"), names)
    files = ["480x800x254/%s.png" % name for name in names]
    made = run(["zip", "-0", "-X", "-q", skin_file(root)] + files, cwd=folder)
    if made.returncode != 0:
        raise RuntimeError("zip: " + made.stderr)
    return os.path.join(folder, "480x800x254")


def load_rgb(path):
    import numpy
    from PIL import Image
    return numpy.asarray(Image.open(path).convert("RGB")).astype(numpy.int32)


def find_body(shot, body):
    """The top left corners of the places of the shot where every pixel of the body's own
    colour outside its content box is that colour."""
    import numpy
    fill = body[0, 0]
    own = outside_content((body == fill).all(axis=2))
    mask = (shot == fill).all(axis=2)
    height, width = mask.shape
    found = []
    # A corner is of the body's colour, and so are the other three corners of the place.
    for y, x in zip(*numpy.nonzero(mask[:height - BODY + 1, :width - BODY + 1])):
        if not (mask[y + BODY - 1, x] and mask[y, x + BODY - 1]):
            continue
        if mask[y:y + BODY, x:x + BODY][own].all():
            found.append((int(x), int(y)))
    return found


def check_shot(shot_path, pictures, work, label, absent=(), changed=None):
    """Failures of one screenshot: each family shows one picture, the expected one (or one of
    the changed ones), equal to the file's body where it shows; the absent families show
    none. Answers the failures and where each picture showed."""
    expected = {family: (name,) for family, name in EXPECTED.items()}
    expected.update(changed or {})
    from PIL import Image
    failures = []
    shot = load_rgb(shot_path)
    placed = []
    for family, names in FAMILIES.items():
        shown = []
        for name in names:
            picture = Image.open(os.path.join(pictures, name + ".png")).convert("RGB")
            body = load_rgb(os.path.join(pictures, name + ".png"))[1:1 + BODY, 1:1 + BODY]
            for x, y in find_body(shot, body):
                # The button's rectangle against its picture, by ImageMagick.
                ours = os.path.join(work, "%s-%s-%d-%d.png" % (label, name, x, y))
                theirs = os.path.join(work, "%s-%s-body.png" % (label, name))
                left, top, right, bottom = CONTENT
                for image, path in ((Image.open(shot_path).convert("RGB").crop((x, y, x + BODY, y + BODY)), ours),
                                    (picture.crop((1, 1, 1 + BODY, 1 + BODY)), theirs)):
                    image.paste((255, 0, 255), (left, top, BODY - right, BODY - bottom))
                    image.save(path)
                differing = differing_pixels(ours, theirs)
                if differing != 0:
                    failures.append("%s: %s at %d,%d differs from its picture in %d pixels" %
                                    (label, name, x, y, differing))
                shown.append(name)
                placed.append((name, x, y))
        if family in absent:
            if shown:
                failures.append("%s: the %s button was switched off but shows %s" % (label, family, shown))
            continue
        if len(shown) != 1 or shown[0] not in expected[family]:
            failures.append("%s: the %s button shows %s, not one of %s" % (label, family, shown, expected[family]))
    # No two buttons share pixels, and each lies on the screen.
    for i, (a, ax, ay) in enumerate(placed):
        if ax < 0 or ay < 0 or ax + BODY > WIDTH or ay + BODY > HEIGHT:
            failures.append("%s: %s lies off the screen at %d,%d" % (label, a, ax, ay))
        for b, bx, by in placed[i + 1:]:
            if abs(ax - bx) < BODY and abs(ay - by) < BODY:
                failures.append("%s: %s at %d,%d overlaps %s at %d,%d" % (label, a, ax, ay, b, bx, by))
    print("%s: %s" % (label, ", ".join("%s at %d,%d" % p for p in placed)))
    return failures, {name: (x, y) for name, x, y in placed}


def write_nmea(path):
    """Thirty fixes a second apart driving north, each a GGA with 8 satellites at an HDOP of
    0.9 and an RMC."""
    def sentence(body):
        checksum = 0
        for c in body:
            checksum ^= ord(c)
        return "$%s*%02X" % (body, checksum)
    lines = []
    for i in range(30):
        time, latitude = "1200%02d.00" % i, "6010.%04d" % (2000 + 3 * i)
        lines.append(sentence("GPGGA,%s,%s,N,02456.4000,E,1,08,0.9,10.0,M,18.0,M,," % (time, latitude)))
        lines.append(sentence("GPRMC,%s,A,%s,N,02456.4000,E,10.0,0.0,200326,,,A" % (time, latitude)))
    with open(path, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    try:
        import numpy  # noqa: F401
        import PIL  # noqa: F401
    except ImportError:
        print("numpy or Pillow is not installed: skipped")
        return SKIP
    for tool in ("zip", "convert", "compare"):
        if not shutil.which(tool):
            print(tool + " is not installed: skipped")
            return SKIP

    work = tempfile.mkdtemp(prefix="kestrun-map-buttons-")
    keep = os.environ.get("KESTRUN_MAP_SCREEN_SHOTS")
    failures = []
    try:
        root = os.path.join(work, "root")
        made = run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(root) or not skin_file(root):
            print(made.stdout + made.stderr)
            return 1
        pictures = test_skin(root, work)
        # Every state of every kind shown (recording off and no update hide their buttons by
        # default), the buttons never hidden by time, north up, the day skin, the town at level
        # 10 (too coarse for 3D: the 2D/3D button disabled).
        shown_everywhere = ["MapButtonOpt_TrackRec = [0] 1", "MapButtonOpt_TrackRec = [1] 1"]
        shown_everywhere += ["MapButtonOpt_Market = [%d] 1" % state for state in range(6)]
        set_lines(root, shown_everywhere + ["HideButtonsTime = 0", "MapOrientation = 0", "NightMode = 1",
                                            "MapView = 0", "MapZoom = 10"])
        events = os.path.join(work, "wait.txt")
        with open(events, "w") as f:
            f.write("wait 400\n")
        shot = os.path.join(work, "buttons.png")
        placed = {}
        made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot],
                   timeout=300)
        if made.returncode != 3 or not os.path.exists(shot):
            failures.append("buttons: exit %d %s" % (made.returncode, made.stderr))
        else:
            # Without a position there is nothing to follow again.
            found, placed = check_shot(shot, pictures, work, "buttons", absent=("auto position",))
            failures += found

        # The user switched the compass off and the sound button off in both of its states.
        set_lines(root, ["MapButtonOpt_Compass = 0", "MapButtonOpt_Sound = [0] 0", "MapButtonOpt_Sound = [1] 0"])
        shot = os.path.join(work, "fewer.png")
        made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot],
                   timeout=300)
        if made.returncode != 3 or not os.path.exists(shot):
            failures.append("fewer: exit %d %s" % (made.returncode, made.stderr))
        else:
            failures += check_shot(shot, pictures, work, "fewer", absent=("compass", "sound", "auto position"))[0]

        # Fixes from the host's location source: the GPS button turns to a stable connection
        # (the script waits for its picture's colour where the first run showed the button);
        # the source gives no satellite count, so the picture has no room for a number. The
        # view follows the position to a level where it may tilt. Once the user drags the map
        # away, the auto-position button offers to follow the position again.
        set_lines(root, ["MapButtonOpt_Compass = 1", "MapButtonOpt_Sound = [0] 1", "MapButtonOpt_Sound = [1] 1",
                         "GpsSource = 2"])
        nmea = os.path.join(work, "drive.nmea")
        write_nmea(nmea)
        x, y = placed.get("mb_satellites_on", (0, 0))
        connected = load_rgb(os.path.join(pictures, "mb_satellites_connected.png"))[1, 1]
        with open(events, "w") as f:
            # A square of the body's own colour below its stripe (the body's rows 3 to 17)
            # and left of its content box: a square over the stripe never takes one colour.
            f.write("colour %d %d 16 16 %02X%02X%02X\n" % ((x, y + 22) + tuple(int(v) for v in connected)))
            # The user moves the map away; the frame after the drag shows the moved map.
            f.write("down 200 500\nmove 220 510\nmove 250 530\nup 250 530\nchange 0 300 420 400\n")
        shot = os.path.join(work, "gps.png")
        made = run([args.host, "--headless", "--root", root, "--gps", nmea, "--gps-speed", "5", "--events", events,
                    "--screenshot", shot], timeout=300)
        # The host goes on after a wait that timed out: the drag after it would not follow
        # the connection.
        if made.returncode != 3 or not os.path.exists(shot) or "event script line" in made.stderr:
            failures.append("gps: exit %d %s" % (made.returncode, made.stderr))
        else:
            failures += check_shot(shot, pictures, work, "gps", changed={
                "GPS": ("mb_satellites_connected",), "2D/3D": ("mb_3d", "mb_3d_d")})[0]
    finally:
        if keep:
            os.makedirs(keep, exist_ok=True)
            for shot in glob.glob(os.path.join(work, "*.png")):
                shutil.copy(shot, keep)
        if failures:
            print("\n".join(failures))
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
