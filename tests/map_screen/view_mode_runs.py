#!/usr/bin/python3
"""One headless run of the program that switches the map between the plain and the tilted
view with the 2D/3D button and zooms the tilted view in and out with the "+" and "-"
buttons (each found by its skin picture in a first run's shot of the plain map, where the
layout placed it), writing a screenshot at each step; then a run that pinches the plain view into
the levels where the tilted view would tilt. Checked by phase correlation (numpy) over the
map area that no control covers: the tilted view zoomed in and back out is the tilted view
it was, at no shift; back in 2D the map is the first plain frame, at no shift; the tilted
frame is not the plain one. The settings file keeps the chosen mode through the zooms and
the pinch, and the stored centre is where the run started. Exit code 77 (skipped) without
numpy or ImageMagick.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import (MAP_SHOWN, RIGHT_COLUMN, differing_pixels, picture_centre, run,  # noqa: E402
                       set_settings, settings_file, settings_value)

SKIP = 77
WIDTH, HEIGHT = 480, 800
# The portrait layout's button column: zoom-in, 2D/3D, zoom-out, found in a first shot of
# the plain map by their pictures.
BUTTONS = ("mb_zoom_in", "mb_3d", "mb_zoom_out")
OPEN_AREA = (0, 60, 420, 690)
# A tap's view drawn: the map area changed from the frame shown at the tap (the pressed
# button, outside it, does not count). The shot line after it then waits for a still screen.
MAP_CHANGED = "change %d %d %d %d" % (OPEN_AREA[0], OPEN_AREA[1], OPEN_AREA[2] - OPEN_AREA[0],
                                      OPEN_AREA[3] - OPEN_AREA[1])
# A level where the tilt table draws the tilted view tilted.
LEVEL = 7


def load_gray(path):
    import numpy
    made = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "gray:-"], capture_output=True)
    picture = numpy.frombuffer(made.stdout, dtype=numpy.uint8).reshape(HEIGHT, WIDTH).astype(float)
    x0, y0, x1, y1 = OPEN_AREA
    return picture[y0:y1, x0:x1]


def phase_shift(a, b):
    """The (dx, dy) that moves picture a onto picture b, and the peak's height (1 for a
    pure shift, near 0 for unrelated pictures)."""
    import numpy
    fa, fb = numpy.fft.fft2(a - a.mean()), numpy.fft.fft2(b - b.mean())
    cross = fb * numpy.conj(fa)
    cross /= numpy.abs(cross) + 1e-12
    corr = numpy.real(numpy.fft.ifft2(cross))
    dy, dx = numpy.unravel_index(numpy.argmax(corr), corr.shape)
    height, width = corr.shape
    if dx > width // 2:
        dx -= width
    if dy > height // 2:
        dy -= height
    return int(dx), int(dy), float(corr.max())


def host_run(args, fresh, work, name, script):
    root = os.path.join(work, name)
    shutil.copytree(fresh, root, symlinks=True)
    events = os.path.join(work, name + ".txt")
    with open(events, "w") as f:
        f.write(script.format(d=work))
    made = run([args.host, "--headless", "--root", root, "--events", events], timeout=300)
    # A wait of the script that ran out: its shot is not the screen it waited for.
    for line in made.stderr.splitlines():
        if line.startswith("kestrun: event script line"):
            print("FAIL: %s: %s" % (name, line))
            made.returncode = -1
    return root, made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    try:
        import numpy  # noqa: F401
    except ImportError:
        print("numpy is not installed: skipped")
        return SKIP
    if not shutil.which("convert") or not shutil.which("compare"):
        print("ImageMagick is not installed: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="kestrun-view-mode-")
    # KESTRUN_VIEW_MODE_SHOTS=DIR keeps the screenshots of the runs there.
    keep = os.environ.get("KESTRUN_VIEW_MODE_SHOTS")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2"],
                   timeout=120)
        if made.returncode != 3 or not settings_file(fresh):
            print(made.stdout + made.stderr)
            return 1
        # North up and plain, at a fine level, with the first start's questions answered.
        set_settings(settings_file(fresh), {
            "MapOrientation": "0", "MapView": "0", "MapZoom": str(LEVEL), "CanUseInternetForServices": "0",
            "EnableKestrunJams": "0", "EnableKestrunFriends": "0", "ScanCOMPorts": "0"})
        # The first start's two questions answered, then the map up with no box over it.
        start = "await\nback\nawait\nback\n" + MAP_SHOWN + "\n"
        host_run(args, fresh, work, "probe", start + "shot {d}/probe.png\n")
        probe = os.path.join(work, "probe.png")
        found = {name: picture_centre(probe, args.content, name, within=RIGHT_COLUMN) if os.path.exists(probe) else None
                 for name in BUTTONS}
        if None in found.values():
            print("FAIL: the button column's pictures in the first shot: %s" % found)
            return 1
        zoom_in, view_mode, zoom_out = (found[name] for name in BUTTONS)
        steps = [("plain", None), ("tilted", view_mode), ("tilted-in", zoom_in), ("tilted-out", zoom_out),
                 ("plain-again", view_mode)]
        script = start
        for name, button in steps:
            if button:
                script += "tap %d %d\n%s\n" % (button + (MAP_CHANGED,))
            script += "shot {d}/%s.png\n" % name
        root, made = host_run(args, fresh, work, "buttons", script)
        if made.returncode != 3:
            failures.append("buttons: exit %d %s" % (made.returncode, made.stderr[-400:]))
        shots = {name: os.path.join(work, name + ".png") for name, _ in steps}
        missing = [name for name, path in shots.items() if not os.path.exists(path)]
        if missing:
            failures.append("buttons: no screenshot of " + ", ".join(missing))
        else:
            pictures = {name: load_gray(path) for name, path in shots.items()}
            for a, b in (("plain", "plain-again"), ("tilted", "tilted-out")):
                dx, dy, peak = phase_shift(pictures[a], pictures[b])
                differing = differing_pixels(shots[a], shots[b])
                print("%s -> %s: shift %d,%d (peak %.2f), %d pixels differ" % (a, b, dx, dy, peak, differing))
                if (dx, dy) != (0, 0) or peak < 0.5:
                    failures.append("%s -> %s: the map moved by %d,%d (peak %.2f)" % (a, b, dx, dy, peak))
                if differing < 0 or differing >= WIDTH * HEIGHT // 100:
                    failures.append("%s -> %s: %d pixels differ" % (a, b, differing))
            differing = differing_pixels(shots["plain"], shots["tilted"])
            if differing < WIDTH * HEIGHT // 10:
                failures.append("the tilted view differs from the plain one in only %d pixels" % differing)
        if settings_value(root, "MapView") != "0" or settings_value(root, "MapZoom") != str(LEVEL):
            failures.append("buttons: stored MapView %s, MapZoom %s" % (settings_value(root, "MapView"),
                                                                        settings_value(root, "MapZoom")))
        centre = (settings_value(fresh, "MapXc"), settings_value(fresh, "MapYc"))
        if (settings_value(root, "MapXc"), settings_value(root, "MapYc")) != centre:
            failures.append("buttons: the centre moved from %s to %s,%s" % (
                ",".join(map(str, centre)), settings_value(root, "MapXc"), settings_value(root, "MapYc")))

        # A pinch zooms in the mode it finds, 2D or 3D, and never switches it.
        for mode in ("0", "1"):
            coarse = os.path.join(work, "coarse-" + mode)
            shutil.copytree(fresh, coarse, symlinks=True)
            set_settings(settings_file(coarse), {"MapView": mode, "MapZoom": "11"})
            pinch = start + "pinch 200 400 280 400 100 400 380 400 300\nshot {d}/pinch-%s.png\n" % mode
            root, made = host_run(args, coarse, work, "pinch-" + mode, pinch)
            if made.returncode != 3:
                failures.append("pinch %s: exit %d %s" % (mode, made.returncode, made.stderr[-400:]))
                continue
            level = int(settings_value(root, "MapZoom") or "99")
            if level >= 10 or settings_value(root, "MapView") != mode:
                failures.append("pinch %s: stored MapView %s at level %d" % (mode, settings_value(root, "MapView"), level))
        if keep:
            os.makedirs(keep, exist_ok=True)
            for path in os.listdir(work):
                if path.endswith(".png"):
                    shutil.copyfile(os.path.join(work, path), os.path.join(keep, path))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
