#!/usr/bin/python3
"""A Garmin map made by mkgmap from the sample town, shown by the real program through the host.

The maps folder's atlas holds the program's own maps only, so a Garmin map reaches the screen
as the map file setting (MapFileName) naming the IMG file. On a copy of a fresh device root
whose maps folder is emptied, with MapFileName set to the IMG, the headless program shows the
town: its frame equals the render tool's frame of the same IMG at the stored centre and level
(the map controls masked), differs from the frame of the same root without any map, and the
setting still names the IMG when the program ends. A damaged IMG is named in a message and
leaves the setting as it was. Each run starts once the map's menu button is drawn.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "map_screen"))
from host_runs import MAP_SHOWN, differing_pixels, run, set_setting, settings_value  # noqa: E402
from map_screen_runs import HEIGHT, WIDTH, button_column, masked, sample_map  # noqa: E402

SKIP = 77
# The device path of the IMG the runs put at the top of the root.
IMG_DEVICE_PATH = "\\Town.img"


def headless(args, root, work, name):
    """Runs the program on root until the map is drawn; answers (exit code, output, screenshot)."""
    events = os.path.join(work, name + ".txt")
    with open(events, "w") as f:
        f.write(MAP_SHOWN + "\nwait 400\n")
    shot = os.path.join(work, name + ".png")
    made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot], timeout=300)
    return made.returncode, made.stdout + made.stderr, shot


def without_maps(fresh, work, name):
    """A copy of the fresh root whose maps folder is empty."""
    root = os.path.join(work, name)
    shutil.copytree(fresh, root, symlinks=True)
    folder = os.path.dirname(sample_map(root))
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    return root


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--osm", required=True, help="the sample town's OSM file")
    args = parser.parse_args()
    for tool in ("mkgmap", "convert", "compare"):
        if not shutil.which(tool):
            print(tool + " is not installed: skipped")
            return SKIP

    work = tempfile.mkdtemp(prefix="kestrun-garmin-map-")
    failures = []
    try:
        made = subprocess.run(["mkgmap", "--output-dir=" + os.path.join(work, "img"), args.osm],
                              capture_output=True, text=True)
        img = os.path.join(work, "img", "63240001.img")
        if made.returncode != 0 or not os.path.exists(img):
            print(made.stdout + made.stderr)
            return 1
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not sample_map(fresh):
            print(made.stdout + made.stderr)
            return 1
        # North up at level 10 (too coarse for 3D), so that the frame is the render tool's.
        set_setting(fresh, "MapOrientation", "0")
        set_setting(fresh, "MapZoom", "10")

        empty = without_maps(fresh, work, "empty")
        code, _, empty_shot = headless(args, empty, work, "empty")
        if code != 3:
            failures.append("without maps: exit %d" % code)

        garmin = without_maps(fresh, work, "garmin")
        shutil.copyfile(img, os.path.join(garmin, "Town.img"))
        set_setting(garmin, "MapFileName", IMG_DEVICE_PATH)
        code, output, shot = headless(args, garmin, work, "garmin")
        if code != 3:
            failures.append("garmin: exit %d %s" % (code, output[-400:]))
        if "damaged" in output:
            failures.append("garmin: the IMG was called damaged: %s" % output[-400:])
        if settings_value(garmin, "MapFileName") != IMG_DEVICE_PATH:
            failures.append("garmin: MapFileName is %r" % settings_value(garmin, "MapFileName"))
        shown = differing_pixels(shot, empty_shot)
        print("garmin: %d pixels differ from the frame without maps" % shown)
        if shown < WIDTH * HEIGHT // 100:
            failures.append("garmin: only %d pixels differ from the frame without maps" % shown)

        level = int(settings_value(garmin, "MapZoom"))
        x, y = int(settings_value(garmin, "MapXc")) // 2, int(settings_value(garmin, "MapYc")) // 2
        lon, lat = x * 360.0 / 2 ** 31, y * 360.0 / 2 ** 31
        reference = os.path.join(work, "garmin-render.png")
        rendered = run([args.render, img, "--centre", "%.9f,%.9f" % (lat, lon), "--level", str(level), "--smooth",
                        "--poi-filters", "--size", "%dx%d" % (WIDTH, HEIGHT), "--out", reference])
        if rendered.returncode != 0:
            failures.append("garmin: render tool: %s" % rendered.stderr)
        else:
            a, b = os.path.join(work, "garmin-a.png"), os.path.join(work, "garmin-b.png")
            # The button column where the layout placed it in this run's frame.
            column = button_column(shot, args.content)
            if not column:
                failures.append("garmin: the map's button column was not found")
            masked(shot, a, column)
            masked(reference, b, column)
            differing = differing_pixels(a, b)
            print("garmin: %d pixels differ from the render tool's frame" % differing)
            if differing < 0 or differing >= WIDTH * HEIGHT // 100:
                failures.append("garmin: %d pixels differ from the render tool at level %d" % (differing, level))

        # A damaged IMG: named in the message, and the setting kept for a mended file.
        damaged = without_maps(fresh, work, "damaged")
        with open(img, "rb") as f:
            data = f.read()
        with open(os.path.join(damaged, "Town.img"), "wb") as f:
            f.write(data[: len(data) // 50])
        set_setting(damaged, "MapFileName", IMG_DEVICE_PATH)
        code, output, _ = headless(args, damaged, work, "damaged")
        if code != 3:
            failures.append("damaged: exit %d %s" % (code, output[-400:]))
        if "Town.img" not in output:
            failures.append("damaged: no message names the file: %s" % output[-400:])
        if settings_value(damaged, "MapFileName") != IMG_DEVICE_PATH:
            failures.append("damaged: MapFileName is %r" % settings_value(damaged, "MapFileName"))
    finally:
        if failures:
            print("\n".join(failures))
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
