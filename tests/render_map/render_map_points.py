#!/usr/bin/python3
"""The built-in skin's point pictures for the objects of tests/fixtures/osm/town.osm.

mkgmap makes the IMG of the town once in the build; the render tool hands its point objects over
(--dump-objects) with the type numbers mkgmap wrote, as the IMG reader passes them to the
style. For each of the eleven named objects of the town the table below says what its
picture must show. The test checks
- the generator's mapping (the style's POINTS records, first match wins) gives each object
  its own picture number and that number's picture key is the expected one;
- the eleven pictures the generator draws differ from each other;
- in the tool's frame, the icon drawn at each object is its own picture: of the eleven,
  composited over the frame drawn without labels, its own is the nearest.
Exit code 77 (skipped) when mkgmap is not installed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
from PIL import Image
import town_img

SKIP = 77
CENTRE = (48.2, 11.6)
ZOOM = 7.0

# OSM name: what its picture shows.
TOWN_OBJECTS = {
    "Tankstelle Nord": "fuel", "Zum Anker": "restaurant", "Cafe Mitte": "cafe", "Hotel Krone": "hotel",
    "Frischmarkt": "supermarket", "Stadtapotheke": "pharmacy", "Postamt": "post", "Stadtbank": "bank",
    "Parkplatz Nord": "parking", "Grundschule": "school", "Kesselstadt": "town",
}
# Mean absolute difference (0..255 over RGBA) two pictures differ by at least.
DIFFERENT = 12.0


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--osm", required=True)
    parser.add_argument("--skin-tools", required=True, help="the folder of make_skin.py")
    parser.add_argument("--font", required=True)
    parser.add_argument("--bold", required=True)
    town_img.add_argument(parser)
    return parser.parse_args()


def picture_number(points, kind):
    for first, last, number, _ in points:
        if int(first, 16) <= kind <= int(last, 16):
            return number
    return -1


def main():
    args = parse_args()
    if not town_img.available(args):
        print("mkgmap is not installed: skipped")
        return SKIP
    sys.path.insert(0, args.skin_tools)
    from skin import draw, style
    draw.set_fonts(args.font, args.bold)
    failures = []
    work = tempfile.mkdtemp(prefix="kestrun-render-points-")
    try:
        img = town_img.make(args, work)
        if img is None:
            return 1
        common = [args.tool, img, "--centre", "%f,%f" % CENTRE, "--zoom", str(ZOOM)]
        png, bare = os.path.join(work, "frame.png"), os.path.join(work, "bare.png")
        objects, labels = os.path.join(work, "objects.json"), os.path.join(work, "labels.json")
        for command in (common + ["--out", png, "--dump-objects", objects, "--dump-labels", labels],
                        common + ["--out", bare, "--no-labels"]):
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                print(result.stderr)
                return 1
        with open(objects) as f:
            types = {c.get("label"): c["type"] for c in json.load(f) if c["call"] == "addPoint"}
        with open(labels) as f:
            placed = {e["text"]: e for e in json.load(f) if e["kind"] == "point"}

        # The mapping, object by object.
        numbers = {}
        for name, key in TOWN_OBJECTS.items():
            if name not in types:
                failures.append("%s: the map hands no point of that name over" % name)
                continue
            number = picture_number(style.POINTS, types[name])
            numbers[name] = number
            if draw.poi_key(number) != key:
                failures.append("%s (type 0x%04X): picture %d shows %s, not %s"
                                % (name, types[name], number, draw.poi_key(number), key))
        if len(set(numbers.values())) != len(numbers):
            failures.append("objects share pictures: %r" % numbers)

        # The pictures, pairwise.
        pictures = {name: numpy.asarray(draw.poi((24, 24), draw.DAY, "normal", number=n), dtype=numpy.float64)
                    for name, n in numbers.items()}
        names = sorted(pictures)
        for i, a in enumerate(names):
            for b in names[i + 1:]:
                difference = numpy.abs(pictures[a] - pictures[b]).mean()
                if difference < DIFFERENT:
                    failures.append("the pictures of %s and %s differ by only %.1f" % (a, b, difference))

        # The icons in the frame.
        frame = Image.open(png).convert("RGB")
        ground = Image.open(bare).convert("RGBA")
        for name in names:
            entry = placed.get(name)
            if not entry or "icon" not in entry:
                failures.append("%s: no icon in the frame" % name)
                continue
            x0, y0, x1, y1 = entry["icon"]
            if (x1 - x0, y1 - y0) != (24, 24):
                failures.append("%s: the icon is %dx%d" % (name, x1 - x0, y1 - y0))
                continue
            shown = numpy.asarray(frame.crop((x0, y0, x1, y1)), dtype=numpy.float64)
            under = ground.crop((x0, y0, x1, y1))
            distance = {}
            for other in names:
                composite = Image.alpha_composite(under, Image.fromarray(pictures[other].astype(numpy.uint8), "RGBA"))
                distance[other] = numpy.abs(numpy.asarray(composite.convert("RGB"), dtype=numpy.float64) - shown).mean()
            nearest = min(distance, key=distance.get)
            if nearest != name:
                failures.append("%s: the icon drawn is nearest the picture of %s (%.1f, own %.1f)"
                                % (name, nearest, distance[nearest], distance[name]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
