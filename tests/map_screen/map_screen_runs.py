#!/usr/bin/python3
"""Headless runs of the program on copies of one fresh device root: without input, with a
drag from an event script, with a tap on the zoom-out button (found by its skin picture in
the first run's shot) and with a pinch. The dragged
map area is the first one shifted by the drag (phase correlation with numpy, within 1 px);
each run's map area equals kestrun-render-map's frame of the centre and level the run stored,
drawn through the POI catalogue's default filters as the map screen draws
(read with crudini) outside the buttons, fewer than 1 % of the pixels differing (ImageMagick's
compare -metric AE). Then damaged copies of the sample map (zzuf, 20 seeds) and of an IMG that
mkgmap makes from the test town: the program shows the error text or draws what it can, and
always ends as asked. A night run (NightMode 2 set with crudini) equals the render tool's
night frame. Under Xvfb the program's window, captured with ImageMagick's import -window,
agrees with the headless run and with the window run's own screenshot. Exit code 77
(skipped) without zzuf, crudini or numpy; the window part is left out without Xvfb,
xdotool or import.
"""

import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import (RIGHT_COLUMN, differing_pixels, find_picture, picture_centre, run,  # noqa: E402
                       settings_file, skin_picture, start_display)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "render_map"))
import town_img  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 480, 800
# The status bar with its clock, the menu button and the bar above the menu button's row:
# the scale ruler, or the direction of travel once a GPS runs (the first start chooses the
# operating system's). The right-hand button column is added from the plain run's shot.
BUTTONS = [(0, 0, 480, 58), (0, 742, 58, 800), (130, 694, 350, 748)]
# Pictures of the portrait layout's right-hand column, top to bottom (the 2D/3D button
# between the zoom buttons), and how far the mask reaches beyond them.
COLUMN = ("mb_event", "mb_zoom_in", "mb_zoom_out")
COLUMN_MARGIN = 2
# The map area that no control covers, for the drag's shift: the controls stay where they
# are and would pull the correlation to no shift at all.
OPEN_AREA = (0, 60, 420, 690)


def stored(root, key):
    made = run(["crudini", "--get", settings_file(root), "", key])
    return made.stdout.strip()


def sample_map(root):
    found = glob.glob(os.path.join(root, "**", "Sample.qm2"), recursive=True)
    return found[0] if found else None


def load_gray(path):
    import numpy
    made = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "gray:-"], capture_output=True)
    return numpy.frombuffer(made.stdout, dtype=numpy.uint8).reshape(HEIGHT, WIDTH).astype(float)


def phase_shift(a, b):
    """The (dx, dy) that moves picture a onto picture b."""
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
    return int(dx), int(dy)


def button_column(shot, content):
    """The rectangle that holds the right-hand button column of a portrait shot, where the
    layout placed it: the pictures of COLUMN each found there once, COLUMN_MARGIN around
    them. None when one of them is not found once."""
    places = []
    for picture in COLUMN:
        found = [p for p in find_picture(shot, skin_picture(content, picture))
                 if p[0] >= RIGHT_COLUMN[0] and p[1] >= RIGHT_COLUMN[1]]
        if len(found) != 1:
            print("%s: %s shows at %s" % (shot, picture, found))
            return None
        places.append(found[0])
    return (min(p[0] for p in places) - COLUMN_MARGIN, places[0][1] - COLUMN_MARGIN,
            max(p[2] for p in places) + COLUMN_MARGIN, places[-1][3] + COLUMN_MARGIN)


def masked(path, out, column):
    """The picture at path with the controls (BUTTONS and the button column) painted black."""
    draw = []
    for x0, y0, x1, y1 in BUTTONS + ([column] if column else []):
        draw += ["-draw", "rectangle %d,%d %d,%d" % (x0, y0, x1 - 1, y1 - 1)]
    subprocess.run(["convert", path, "-fill", "black"] + draw + [out], check=True)


def window_run(args, fresh, work, headless_shot):
    """Runs the program in its window under Xvfb on a copy of the fresh root and captures the
    window with import -window until the capture shows the headless run's frame (or the run
    ends). Answers a list of failures; None when the tools are missing."""
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print(tool + " is not installed: the window part is left out")
            return None
    server, display = start_display()
    if not server:
        print("Xvfb did not start: the window part is left out")
        return None
    failures = []
    try:
        root = os.path.join(work, "window")
        shutil.copytree(fresh, root, symlinks=True)
        own_shot = os.path.join(work, "window-own.png")
        captured = os.path.join(work, "window-import.png")
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        host = subprocess.Popen([args.host, "--size", "%dx%d" % (WIDTH, HEIGHT), "--root", root, "--content",
                                 args.content, "--close-after", "10", "--screenshot", own_shot],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        found = run(["timeout", "20", "xdotool", "search", "--sync", "--name", "^Kestrun$"], env=env)
        window = found.stdout.split()[0] if found.stdout.split() else ""
        best = -1
        # The window shows the splash first: the capture is taken again until it shows the
        # map frame, for as long as the window is there.
        while window and host.poll() is None:
            attempt = os.path.join(work, "window-attempt.png")
            if run(["import", "-window", window, attempt], env=env).returncode != 0:
                continue
            if not os.path.exists(attempt):
                continue
            differing = differing_pixels(attempt, headless_shot)
            if differing >= 0 and (best < 0 or differing < best):
                best = differing
                shutil.copyfile(attempt, captured)
            if 0 <= differing < WIDTH * HEIGHT // 100:
                break
        out, err = host.communicate(timeout=120)
        if not window:
            failures.append("window: xdotool found no window: " + err[-400:])
        elif best < 0 or best >= WIDTH * HEIGHT // 100:
            failures.append("window: the import -window capture differs from the headless frame in %d pixels" % best)
        if host.returncode != 3 or not os.path.exists(own_shot):
            failures.append("window: exit %d %s" % (host.returncode, err[-400:]))
        elif best >= 0:
            # The window read back at its close is the picture the capture saw.
            own = differing_pixels(own_shot, captured)
            print("window: the capture differs from the headless frame in %d pixels, from its own screenshot in %d"
                  % (best, own))
            if own < 0 or own >= WIDTH * HEIGHT // 100:
                failures.append("window: its own screenshot differs from the capture in %d pixels" % own)
    finally:
        server.terminate()
        server.wait()
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--osm", required=True)
    town_img.add_argument(parser)
    args = parser.parse_args()
    try:
        import numpy  # noqa: F401
    except ImportError:
        print("numpy is not installed: skipped")
        return SKIP
    for tool in ("crudini", "zzuf", "convert", "compare"):
        if not shutil.which(tool):
            print(tool + " is not installed: skipped")
            return SKIP

    work = tempfile.mkdtemp(prefix="kestrun-map-screen-")
    # KESTRUN_MAP_SCREEN_SHOTS=DIR keeps the screenshots of the runs there.
    keep = os.environ.get("KESTRUN_MAP_SCREEN_SHOTS")
    failures = []
    try:
        fresh = os.path.join(work, "fresh")
        made = run([args.host, "--headless", "--root", fresh, "--content", args.content, "--run-for", "2",
                    "--screenshot", os.path.join(work, "fresh.png")], timeout=120)
        if made.returncode != 3 or not sample_map(fresh):
            print(made.stdout + made.stderr)
            return 1
        # North up: a map turned by the course has its centre three quarters of the way down,
        # where the render tool centres its frame.
        run(["crudini", "--set", settings_file(fresh), "", "MapOrientation", "0"], check=True)
        # The town at level 10, too coarse for 3D: the frames are flat as the render tool's.
        run(["crudini", "--set", settings_file(fresh), "", "MapZoom", "10"], check=True)

        scripts = {
            "plain": "wait 400\n",
            "drag": "wait 300\ndown 200 300\nmove 220 310\nmove 250 330\nmove 260 340\nup 260 340\nwait 1200\n",
            "zoom": "wait 300\ntap {zoom_out}\nwait 1500\n",
            "pinch": "wait 300\npinch 200 400 280 400 100 400 380 400 300\nwait 1500\n",
        }
        shots = {}
        zoom_out = column = None

        def script_run(name, script):
            """The host on a copy of the fresh root with the script: (root, shot, made)."""
            root = os.path.join(work, name)
            shutil.copytree(fresh, root, symlinks=True)
            events = os.path.join(work, name + ".txt")
            with open(events, "w") as f:
                f.write(script.format(zoom_out="%d %d" % zoom_out) if "{zoom_out}" in script else script)
            shot = os.path.join(work, name + ".png")
            latency = os.path.join(work, name + ".latency")
            # Without --run-for the host quits when the script ends, however slow the build.
            made = run([args.host, "--headless", "--root", root, "--events", events, "--screenshot", shot,
                        "--latency-log", latency], timeout=300)
            return root, shot, made

        # The plain run first: the others tap its zoom-out button and mask its button column.
        # They mostly wait on their scripts' pauses, and run at the same time.
        done = {"plain": script_run("plain", scripts["plain"])}
        made = done["plain"][2]
        if made.returncode == 3 and os.path.exists(done["plain"][1]):
            # The button column as the layout placed it, the zoom-out button its last.
            column = button_column(done["plain"][1], args.content)
            if column:
                zoom_out = picture_centre(done["plain"][1], args.content, "mb_zoom_out", within=RIGHT_COLUMN)
                print("plain: the button column at %s, zoom-out at %s" % (column, zoom_out))
        others = [name for name in scripts if name != "plain" and ("{zoom_out}" not in scripts[name] or zoom_out)]
        if column:
            with concurrent.futures.ThreadPoolExecutor(len(others)) as pool:
                done.update(zip(others, pool.map(lambda name: script_run(name, scripts[name]), others)))
        for name in scripts:
            if name not in done:
                if column:
                    failures.append("%s: no zoom-out button found to tap" % name)
                continue
            root, shot, made = done[name]
            if made.returncode != 3 or not os.path.exists(shot):
                failures.append("%s: exit %d %s" % (name, made.returncode, made.stderr))
                continue
            shots[name] = (root, shot)
            if name == "plain" and not column:
                failures.append("plain: the button column's pictures were not found")
                break

            level = int(stored(root, "MapZoom"))
            x, y = int(stored(root, "MapXc")) // 2, int(stored(root, "MapYc")) // 2
            lon, lat = x * 360.0 / 2 ** 31, y * 360.0 / 2 ** 31
            reference = os.path.join(work, name + "-render.png")
            rendered = run([args.render, sample_map(root), "--centre", "%.9f,%.9f" % (lat, lon), "--level",
                            str(level), "--smooth", "--poi-filters", "--size", "%dx%d" % (WIDTH, HEIGHT), "--out", reference])
            if rendered.returncode != 0:
                failures.append("%s: render tool: %s" % (name, rendered.stderr))
                continue
            if name == "pinch":
                # A pinch may end between levels and tilt the view: only its level is checked.
                if level >= 10:
                    failures.append("pinch: the level stayed %d" % level)
                continue
            a, b = os.path.join(work, name + "-a.png"), os.path.join(work, name + "-b.png")
            masked(shot, a, column)
            masked(reference, b, column)
            differing = differing_pixels(a, b)
            if differing < 0 or differing >= WIDTH * HEIGHT // 100:
                failures.append("%s: %d pixels differ from the render tool at level %d" % (name, differing, level))
            if name == "zoom" and level != 11:
                failures.append("zoom: the stored level is %d, not 11" % level)

        # Night: the style's night variant, against the render tool's night frame; it must
        # differ from the day frame over most of the map.
        night = os.path.join(work, "night")
        shutil.copytree(fresh, night, symlinks=True)
        run(["crudini", "--set", settings_file(night), "", "NightMode", "2"])
        events = os.path.join(work, "night.txt")
        with open(events, "w") as f:
            f.write(scripts["plain"])
        night_shot = os.path.join(work, "night.png")
        made = run([args.host, "--headless", "--root", night, "--events", events, "--screenshot", night_shot],
                   timeout=300)
        if made.returncode != 3 or not os.path.exists(night_shot):
            failures.append("night: exit %d %s" % (made.returncode, made.stderr))
        else:
            level = int(stored(night, "MapZoom"))
            x, y = int(stored(night, "MapXc")) // 2, int(stored(night, "MapYc")) // 2
            lon, lat = x * 360.0 / 2 ** 31, y * 360.0 / 2 ** 31
            reference = os.path.join(work, "night-render.png")
            rendered = run([args.render, sample_map(night), "--centre", "%.9f,%.9f" % (lat, lon), "--level",
                            str(level), "--smooth", "--poi-filters", "--night", "--size", "%dx%d" % (WIDTH, HEIGHT), "--out",
                            reference])
            if rendered.returncode != 0:
                failures.append("night: render tool: %s" % rendered.stderr)
            else:
                a, b = os.path.join(work, "night-a.png"), os.path.join(work, "night-b.png")
                masked(night_shot, a, column)
                masked(reference, b, column)
                differing = differing_pixels(a, b)
                print("night: %d pixels differ from the render tool's night frame" % differing)
                if differing < 0 or differing >= WIDTH * HEIGHT // 100:
                    failures.append("night: %d pixels differ from the render tool's night frame" % differing)
            if "plain" in shots:
                day = differing_pixels(night_shot, shots["plain"][1])
                print("night: %d pixels differ from the day frame" % day)
                if day < WIDTH * HEIGHT // 2:
                    failures.append("night: only %d pixels differ from the day frame" % day)

        # Damaged maps: the folder's index is built again from each damaged copy.
        damaged = []
        with open(sample_map(fresh), "rb") as f:
            sample = f.read()
        for seed in range(20):
            made = subprocess.run(["zzuf", "-s", str(seed), "-r", "0.02"], input=sample, capture_output=True)
            damaged.append(("sample seed %d" % seed, "Sample.qm2", made.stdout))
        if town_img.available(args):
            img_path = town_img.make(args, os.path.join(work, "img"))
            if img_path is not None:
                with open(img_path, "rb") as f:
                    img = f.read()
                for seed in range(20):
                    made = subprocess.run(["zzuf", "-s", str(seed), "-r", "0.01"], input=img, capture_output=True)
                    damaged.append(("img seed %d" % seed, "Town.img", made.stdout))
        wait = os.path.join(work, "wait.txt")
        with open(wait, "w") as f:
            f.write("wait 300\n")

        def damaged_run(index, label, file_name, data):
            root = os.path.join(work, "damaged-%d" % index)
            shutil.copytree(fresh, root, symlinks=True)
            folder = os.path.dirname(sample_map(root))
            for old in os.listdir(folder):
                os.remove(os.path.join(folder, old))
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
            made = run([args.host, "--headless", "--root", root, "--events", wait, "--screenshot",
                        os.path.join(work, "damaged-%d.png" % index)], timeout=300)
            shutil.rmtree(root, ignore_errors=True)
            if made.returncode != 3:
                return "%s: exit %d %s" % (label, made.returncode, made.stderr[-400:])
            return None

        # Two at a time: the runs mostly wait for their first frame. They go on while the
        # window run below waits for its window's close.
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=2)
        results = pool.map(lambda item: damaged_run(item[0], *item[1]), enumerate(damaged))
        if "plain" in shots:
            window_failures = window_run(args, fresh, work, shots["plain"][1])
            if window_failures:
                failures += window_failures

        if "plain" in shots and "drag" in shots:
            x0, y0, x1, y1 = OPEN_AREA
            dx, dy = phase_shift(load_gray(shots["plain"][1])[y0:y1, x0:x1],
                                 load_gray(shots["drag"][1])[y0:y1, x0:x1])
            if abs(dx - 60) > 1 or abs(dy - 40) > 1:
                failures.append("drag: the map moved by %d,%d, not 60,40" % (dx, dy))

        failures += [r for r in results if r]
        pool.shutdown()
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
