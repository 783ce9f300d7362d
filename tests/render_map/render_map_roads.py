#!/usr/bin/python3
"""Road widths by class and scale in the render tool's frames of tests/fixtures/osm/town.osm.

mkgmap makes the IMG of the town once in the build and the map writer our own map of the same
file; both are drawn flat without labels, day and night, at zooms 5 and 7 (1.25 and 3 metres
a pixel). Across each straight street the drawn road (casing included) is measured at
several places away from junctions. The frames must show:
- each street as wide as its style line says: the larger of its metres at the frame's scale
  and its pixel floor (pixels plus both casings), within a pixel;
- a residential street wider at 1.25 m a pixel than at 3, as its metres say;
- motorway, primary, secondary, tertiary and residential each different from the others in
  colour or width, at every zoom.
Exit code 77 (skipped) when mkgmap is not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from PIL import Image
import town_img

SKIP = 77
CENTRE = (48.2, 11.6)
ZOOMS = (5.0, 7.0)
ROAD_TYPES = {"motorway": 0x01, "primary": 0x03, "secondary": 0x04, "tertiary": 0x05, "residential": 0x06}
# Places along a street this many pixels from its ends and from other streets are measured.
CLEAR = 14
SAMPLES = 7


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--osm", required=True)
    parser.add_argument("--skin-tools", required=True, help="the folder of make_skin.py")
    town_img.add_argument(parser)
    return parser.parse_args()


def line_styles(skin_tools, night):
    """type -> ([fill RGB, casing RGB], pixel floor with casings, metres or None) of the style text."""
    sys.path.insert(0, skin_tools)
    from skin import style
    out = {}
    section = None
    for raw in style.style_text(night).decode("ascii").splitlines():
        words = raw.split()
        if not words or raw.startswith("#"):
            continue
        if words[0] in ("polygons", "polylines", "points", "interfacepoints"):
            section = words[0]
            continue
        if section != "polylines":
            continue
        first, last = int(words[0], 16), int(words[1], 16)
        pixels, metres = 0, None
        for part in words[5].split("/"):
            if part.lower().endswith("m"):
                metres = int(part[:-1])
            else:
                pixels = int(part)
        casing = int(words[7]) if words[8] != "none" else 0
        rgb = [tuple((int(w, 16) >> shift) & 0xFF for shift in (16, 8, 0)) for w in (words[6], words[8])
               if w != "none"]
        for kind in range(first, last + 1):
            if kind not in out:
                out[kind] = (rgb, pixels + 2 * casing, metres)
    return out


def read_streets(path):
    """(highway, name, [(lat, lon)]) of the town's straight streets of the classes above."""
    root = ElementTree.parse(path).getroot()
    nodes = {n.get("id"): (float(n.get("lat")), float(n.get("lon"))) for n in root.iter("node")}
    streets = []
    for w in root.iter("way"):
        tags = {t.get("k"): t.get("v") for t in w.iter("tag")}
        if tags.get("highway") in ROAD_TYPES and tags.get("tunnel") != "yes" and tags.get("bridge") != "yes":
            streets.append((tags["highway"], tags.get("name", tags.get("ref", "")),
                            [nodes[nd.get("ref")] for nd in w.iter("nd")]))
    return streets


def draw(tool, map_path, zoom, night, out):
    command = [tool, map_path, "--centre", "%f,%f" % CENTRE, "--zoom", str(zoom), "--out", out, "--view-info",
               "--no-labels"]
    if night:
        command.append("--night")
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("render tool failed: " + result.stderr)
    info = dict((w[0], w[1:]) for w in (line.split() for line in result.stdout.splitlines()) if w)
    return Image.open(out).convert("RGB"), float(info["metres_per_pixel"][0]), tuple(map(int, info["centre_pixel"]))


def to_pixel(lat, lon, mpp, centre):
    # The flat view at the town's size: metres east and north of the centre, equirectangular.
    import math
    east = math.radians(lon - CENTRE[1]) * 6378137.0 * math.cos(math.radians(CENTRE[0]))
    north = math.radians(lat - CENTRE[0]) * 6378137.0
    return centre[0] + east / mpp, centre[1] - north / mpp


def measure(image, street_px, others_px, colours):
    """The drawn width across a straight horizontal or vertical street (None if slanted):
    the run of pixels in its fill or casing colour through its centre line; and the colour
    at the centre line."""
    xs, ys = [p[0] for p in street_px], [p[1] for p in street_px]
    horizontal = max(ys) - min(ys) < 1.5
    vertical = max(xs) - min(xs) < 1.5
    if not (horizontal or vertical):
        return None, None
    x0, y0, x1, y1 = min(xs), min(ys), max(xs), max(ys)
    pixels = image.load()
    width, height = image.size

    def near(p, c, tolerance):
        return all(abs(a - b) <= tolerance for a, b in zip(p, c))

    def on_road(p):
        return any(near(p, c, 10) for c in colours)
    widths, seen = [], []
    along0, along1 = (min(x0, x1), max(x0, x1)) if horizontal else (min(y0, y1), max(y0, y1))
    across = (y0 + y1) / 2 if horizontal else (x0 + x1) / 2
    crossings = []
    for other in others_px:
        for (a, b), (c, d) in zip(other, other[1:]):
            if horizontal and min(b, d) - CLEAR <= across <= max(b, d) + CLEAR:
                crossings += [a, c]
            if vertical and min(a, c) - CLEAR <= across <= max(a, c) + CLEAR:
                crossings += [b, d]
    step = (along1 - along0) / (SAMPLES + 1)
    for i in range(1, SAMPLES + 1):
        t = along0 + step * i
        if t - along0 < CLEAR or along1 - t < CLEAR or any(abs(t - c) < CLEAR for c in crossings):
            continue
        if not (CLEAR <= t < (width if horizontal else height) - CLEAR):
            continue
        centre = int(round(across))
        at = (lambda k: pixels[int(t), k]) if horizontal else (lambda k: pixels[k, int(t)])
        limit = height if horizontal else width
        # A street along the screen's edge is cut there.
        if not (CLEAR <= centre < limit - CLEAR) or not on_road(at(centre)):
            continue
        low = centre
        while low - 1 >= 0 and on_road(at(low - 1)):
            low -= 1
        high = centre
        while high + 1 < limit and on_road(at(high + 1)):
            high += 1
        widths.append(high - low + 1)
        seen.append(at(centre))
    if not widths:
        return None, None
    widths.sort()
    return widths[len(widths) // 2], max(set(seen), key=seen.count)


def main():
    args = parse_args()
    if not town_img.available(args):
        print("mkgmap is not installed: skipped")
        return SKIP
    streets = read_streets(args.osm)
    failures = []
    work = tempfile.mkdtemp(prefix="kestrun-render-roads-")
    try:
        img = town_img.make(args, os.path.join(work, "img"))
        if img is None:
            return 1
        own = os.path.join(work, "town.qm2")
        subprocess.run([args.mapwriter, "osm", own, args.osm], check=True)
        for map_name, map_path in (("img", img), ("own", own)):
            for night in (False, True):
                styles = line_styles(args.skin_tools, night)
                residential = {}
                for zoom in ZOOMS:
                    label = "%s z%d %s" % (map_name, zoom, "night" if night else "day")
                    image, mpp, centre = draw(args.tool, map_path, zoom, night,
                                              os.path.join(work, label.replace(" ", "-") + ".png"))
                    looks = {}
                    projected = [[to_pixel(lat, lon, mpp, centre) for lat, lon in s[2]] for s in streets]
                    for (kind, name, _), px in zip(streets, projected):
                        others = [p for p in projected if p is not px]
                        drawn, colour = measure(image, px, others, styles[ROAD_TYPES[kind]][0])
                        if drawn is None:
                            continue
                        fill, floor, metres = styles[ROAD_TYPES[kind]]
                        expected = max(floor, int(metres / mpp)) if metres else floor
                        if abs(drawn - expected) > 1:
                            failures.append("%s: %s %s is %d px wide, its style says %d (%s m at %.2f m/px, floor %d)"
                                            % (label, kind, name, drawn, expected, metres, mpp, floor))
                        looks.setdefault(kind, (drawn, colour))
                        if kind == "residential":
                            residential.setdefault(zoom, drawn)
                    kinds = sorted(looks)
                    # Zoom 5 shows the motorway, a secondary and residential streets.
                    if len(kinds) < 3:
                        failures.append("%s: only %s measured" % (label, kinds))
                    for i, a in enumerate(kinds):
                        for b in kinds[i + 1:]:
                            wa, ca = looks[a]
                            wb, cb = looks[b]
                            if abs(wa - wb) < 1 and all(abs(p - q) <= 8 for p, q in zip(ca, cb)):
                                failures.append("%s: %s and %s look alike (%d px, %r)" % (label, a, b, wa, ca))
                if len(residential) == 2 and not residential[ZOOMS[0]] > residential[ZOOMS[1]]:
                    failures.append("%s %s: a residential street is %d px at %s and %d px at %s" % (
                        map_name, "night" if night else "day", residential[ZOOMS[0]], ZOOMS[0],
                        residential[ZOOMS[1]], ZOOMS[1]))
                elif len(residential) != 2:
                    failures.append("%s: residential streets measured at zooms %r only" % (map_name, sorted(residential)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
