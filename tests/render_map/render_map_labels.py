#!/usr/bin/python3
"""The labels of the render tool's frames of tests/fixtures/osm/town.osm, as a driver reads them.

mkgmap makes the IMG of the town once in the build and the map writer our own map of the same
file. Each map is drawn at zooms 5, 7 and 9, day and night, flat and tilted 40 degrees; each
frame twice, with its labels (and --dump-labels) and without them (--no-labels), so that the
colour under every label pixel is known. Every frame must show:
- no pixel of a label's text box or road-name band darker, in every channel, than both the
  label's colours and the colour under it (an anti-aliased edge blended towards black);
- no two placed boxes (texts, icons, road-name bands) overlapping;
- no text box or road-name band leaving the screen (a name cut at the edge).
Exit code 77 (skipped) when mkgmap is not installed.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
from PIL import Image, ImageDraw
from shapely.geometry import LineString, box as shapely_box
import town_img

SKIP = 77
CENTRE = (48.2, 11.6)
ZOOMS = (5.0, 7.0, 9.0)
TILTS = (90, 40)
# A label pixel counts as dark when each channel is this much below the darkest of the
# label's colours and the colour under it.
DARK_MARGIN = 6
# Boxes may share their edge pixels: an overlap is more than this many square pixels.
OVERLAP_AREA = 1.0


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--osm", required=True)
    parser.add_argument("--skin-tools", required=True, help="the folder of make_skin.py")
    parser.add_argument("--keep", help="a folder to keep the frames in")
    town_img.add_argument(parser)
    return parser.parse_args()


def label_colours(skin_tools, night):
    """(text, halo) of the point, line and area labels of the built-in style, as RGB."""
    sys.path.insert(0, skin_tools)
    from skin import style
    v = 1 if night else 0

    def rgb(word):
        n = int(word, 16)
        return ((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF)

    return {kind: tuple(rgb(c) for c in pair[v])
            for kind, pair in (("point", style.POINT_LABEL), ("road_name", style.LINE_LABEL),
                               ("area", style.AREA_LABEL))}


def draw(tool, map_path, zoom, night, tilt, out_dir, name):
    common = [tool, map_path, "--centre", "%f,%f" % CENTRE, "--zoom", str(zoom), "--tilt", str(tilt)]
    if night:
        common.append("--night")
    png, bare, labels = (os.path.join(out_dir, name + suffix) for suffix in (".png", "-bare.png", ".json"))
    for command in (common + ["--out", png, "--dump-labels", labels], common + ["--out", bare, "--no-labels"]):
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            return None, "%s: exit %d: %s" % (name, result.returncode, result.stderr.strip())
    with open(labels) as f:
        placed = json.load(f)
    frame = numpy.asarray(Image.open(png).convert("RGB"), dtype=numpy.int32)
    under = numpy.asarray(Image.open(bare).convert("RGB"), dtype=numpy.int32)
    return (frame, under, placed), None


def road_band(entry):
    """The band a road name's glyphs fill: the text height around their centre line (the
    stretch of path they cover, moved centre_offset pixels to its left on the screen), flat
    ends."""
    path = LineString(entry["path"])
    offset = entry.get("centre_offset", 0)
    if offset:
        # Screen rows grow downwards: the screen's left of the path is shapely's right.
        moved = path.parallel_offset(offset, "right", join_style=2)
        if not moved.is_empty and moved.geom_type == "LineString":
            path = moved
    return path.buffer(entry["height"] / 2.0, cap_style=2, join_style=2)


def shapes_of(placed):
    """(what, shapely shape, kind) of every placed text box, icon and road-name band."""
    out = []
    for e in placed:
        if e["kind"] == "road_name" and len(e["path"]) >= 2:
            out.append(("road name %s" % e["text"], road_band(e), e["kind"]))
        for key in ("box", "icon"):
            if key in e:
                x0, y0, x1, y1 = e[key]
                out.append(("%s %s of %s" % (e["kind"], key, e["text"]), shapely_box(x0, y0, x1, y1), e["kind"]))
    return out


def dark_pixels(frame, under, placed, colours):
    """Pixels of text boxes and road-name bands darker than their label and their ground."""
    height, width, _ = frame.shape
    icons = numpy.zeros((height, width), dtype=bool)
    for e in placed:
        if "icon" in e:
            x0, y0, x1, y1 = (int(v) for v in e["icon"])
            icons[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)] = True
    total = 0
    worst = None
    for e in placed:
        if e["kind"] not in colours:
            continue
        if e["kind"] == "road_name":
            if len(e["path"]) < 2:
                continue
            # The band's pixels and the glyphs' smoothed edge beside them.
            inside = raster(road_band(e).buffer(1.0, join_style=2), width, height)
        elif "box" in e:
            x0, y0, x1, y1 = (int(v) for v in e["box"])
            inside = numpy.zeros((height, width), dtype=bool)
            inside[max(y0 - 1, 0):max(min(y1 + 1, height), 0), max(x0 - 1, 0):max(min(x1 + 1, width), 0)] = True
        else:
            continue
        inside &= ~icons
        darkest = numpy.minimum(*(numpy.array(c, dtype=numpy.int32) for c in colours[e["kind"]]))
        floor = numpy.minimum(under, darkest[None, None, :]) - DARK_MARGIN
        dark = inside & numpy.all(frame < floor, axis=2)
        count = int(dark.sum())
        if count:
            total += count
            y, x = numpy.argwhere(dark)[0]
            worst = worst or (e["text"], int(x), int(y), tuple(frame[y, x]), tuple(under[y, x]))
    return total, worst


def raster(polygon, width, height):
    """The pixels whose centres lie in the polygon, as a mask."""
    mask = Image.new("1", (width, height), 0)
    ImageDraw.Draw(mask).polygon([(x - 0.5, y - 0.5) for x, y in polygon.exterior.coords], fill=1)
    return numpy.array(mask, dtype=bool)


def check_frame(name, frame, under, placed, colours, failures):
    height, width, _ = frame.shape
    dark, worst = dark_pixels(frame, under, placed, colours)
    if dark:
        failures.append("%s: %d label pixels darker than the label and its ground (first: %s at %d,%d is %r over %r)"
                        % ((name, dark) + worst))
    shapes = shapes_of(placed)
    for i, (a_name, a, _) in enumerate(shapes):
        for b_name, b, _ in shapes[i + 1:]:
            area = a.intersection(b).area
            if area > OVERLAP_AREA:
                failures.append("%s: %s and %s overlap by %.0f px" % (name, a_name, b_name, area))
    screen = shapely_box(0, 0, width, height)
    # Icons may stand at the edge, half in view, as their places do; names may not.
    for what, shape, kind in (s for s in shapes if " icon " not in s[0]):
        # Road names follow their path: the glyphs' band may round past the path's end.
        outside = shape.difference(screen).area
        if outside > (OVERLAP_AREA if kind != "road_name" else 4.0 * OVERLAP_AREA):
            failures.append("%s: %s leaves the screen by %.0f px" % (name, what, outside))


def main():
    args = parse_args()
    if not town_img.available(args):
        print("mkgmap is not installed: skipped")
        return SKIP
    work = args.keep or tempfile.mkdtemp(prefix="kestrun-render-labels-")
    os.makedirs(work, exist_ok=True)
    failures = []
    try:
        img = town_img.make(args, os.path.join(work, "img"))
        if img is None:
            return 1
        own = os.path.join(work, "town.qm2")
        subprocess.run([args.mapwriter, "osm", own, args.osm], check=True)
        maps = [("img", img), ("own", own)]
        colours = {night: label_colours(args.skin_tools, night) for night in (False, True)}
        jobs = [(m, path, zoom, night, tilt) for m, path in maps for zoom in ZOOMS
                for night in (False, True) for tilt in TILTS]
        labelled = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            names = ["%s-z%d-%s-%s" % (m, zoom, "night" if night else "day", "flat" if tilt == 90 else "tilted")
                     for m, _, zoom, night, tilt in jobs]
            results = pool.map(lambda job_name: draw(args.tool, job_name[0][1], job_name[0][2],
                                                     job_name[0][3], job_name[0][4], work, job_name[1]),
                               zip(jobs, names))
            for (m, _, zoom, night, tilt), name, (drawn, error) in zip(jobs, names, results):
                if error:
                    failures.append(error)
                    continue
                frame, under, placed = drawn
                labelled += bool(placed)
                check_frame(name, frame, under, placed, colours[night], failures)
        if labelled < len(jobs) // 2:
            failures.append("only %d of %d frames placed labels" % (labelled, len(jobs)))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
