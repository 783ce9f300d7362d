#!/usr/bin/python3
"""The render tool's frames of tests/fixtures/osm/town.osm, checked against the OSM data.

mkgmap makes the IMG of the town (once, in the build); the map writer makes our own map of the same
file. Each map the tool can open is drawn at three levels, day and night, flat and tilted
40 degrees. The OSM nodes go to pixels through PROJ (an equirectangular projection at the
centre latitude and the metres per pixel the tool prints; in the tilted view through the
ground-to-screen pairs it prints), and the pictures must show:
- along every street the map hands over, at least 95 % of the samples within 2 px of a
  pixel in the street's style colour;
- the lake and the park filled with their style fill inside their outlines;
- direction arrows on the one-way street and none on a two-way street of the same class;
- day and night frames in the colours of their own style text.
Exit code 77 (skipped) when mkgmap is not installed.
"""

import argparse
import concurrent.futures
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy
from PIL import Image
import pyproj
from shapely.geometry import LineString, Point, Polygon
import town_img

SKIP = 77

# The line and area types mkgmap's default style gives the OSM tags of the town; our map
# writer gives the same ones.
ROAD_TYPES = {"motorway": 0x01, "primary": 0x03, "secondary": 0x04, "tertiary": 0x05,
              "residential": 0x06, "service": 0x07}
RIVER_TYPE = 0x1F
LAKE_TYPES = (0x3C, 0x41)
PARK_TYPE = 0x17

# (name, zoom, what must be handed over) at the street, district and town levels.
LEVELS = [("street", 5.0), ("district", 7.0), ("town", 9.0)]
CENTRE = (48.2, 11.6)
# Places of the town with nothing on them (80 m and more from every object).
GROUND_POINTS = [(48.2036, 11.5926), (48.1982, 11.6052)]
TOLERANCE = 8


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--osm", required=True)
    parser.add_argument("--skin-tools", required=True, help="the folder of make_skin.py")
    parser.add_argument("--keep", help="a folder to keep the frames in")
    town_img.add_argument(parser)
    return parser.parse_args()


# ---- the style texts ----

def style_tables(skin_tools, night):
    """Line colours, line arrow colours and area fills of the built-in style text."""
    sys.path.insert(0, skin_tools)
    from skin import style  # the generator of the style texts
    text = style.style_text(night).decode("ascii")
    lines, areas, section, ground = [], [], None, None
    for raw in text.splitlines():
        words = raw.split()
        if not words or raw.startswith("#"):
            continue
        if words[0] in ("polygons", "polylines", "points", "interfacepoints"):
            section = words[0]
            if section == "polygons":
                ground = int(words[1], 16)
            continue
        if section == "polylines":
            # first last subFirst subLast style width colour casing-width casing label ...
            first, last = int(words[0], 16), int(words[1], 16)
            colour = int(words[6], 16)
            arrow = None
            tail = words[10:] if words[9] == "none" else words[13:]
            if tail:
                arrow = int(tail[0], 16)
            lines.append((first, last, colour, arrow))
        elif section == "polygons":
            first, last = int(words[0], 16), int(words[1], 16)
            fill = None if words[3] == "none" else int(words[3], 16)
            areas.append((first, last, fill))
    return {"lines": lines, "areas": areas, "ground": ground}


def first_match(table, kind):
    for record in table:
        if record[0] <= kind <= record[1]:
            return record
    raise KeyError(kind)


def rgb(word):
    return ((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF)


# ---- the OSM file ----

def read_osm(path):
    root = ElementTree.parse(path).getroot()
    nodes = {}
    for n in root.iter("node"):
        nodes[n.get("id")] = (float(n.get("lat")), float(n.get("lon")))
    ways = []
    for w in root.iter("way"):
        tags = {t.get("k"): t.get("v") for t in w.iter("tag")}
        refs = [nd.get("ref") for nd in w.iter("nd")]
        ways.append({"tags": tags, "points": [nodes[r] for r in refs], "refs": refs})
    return ways


# ---- the frames ----

class Frame:
    def __init__(self, info, png, dump, labels=()):
        self.image = Image.open(png).convert("RGB")
        # The rectangles of placed label texts and icons, 2 px wider: the map's own colours
        # are not checked under them.
        self.label_rects = [(r[0] - 2, r[1] - 2, r[2] + 2, r[3] + 2)
                            for e in labels for r in (e.get("box"), e.get("icon")) if r]
        # Road names: the band of the text's height around their path.
        for e in labels:
            if e.get("kind") == "road_name":
                xs, ys, h = [p[0] for p in e["path"]], [p[1] for p in e["path"]], e["height"]
                self.label_rects.append((min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h))
        self.pixels = self.image.load()
        self.array = numpy.asarray(self.image, dtype=numpy.float64)
        self.width, self.height = self.image.size
        self.dump = dump
        self.mpp = None
        self.pairs = []
        for line in info.splitlines():
            words = line.split()
            if words[0] == "metres_per_pixel":
                self.mpp = float(words[1])
            elif words[0] == "centre_pixel":
                self.centre = (int(words[1]), int(words[2]))
            elif words[0] == "ground":
                self.pairs.append(tuple(float(w) for w in words[1:]))
        self.homography = solve_homography(self.pairs)
        self.proj = pyproj.Transformer.from_crs(
            "EPSG:4326", "+proj=eqc +lat_ts=%.7f +lon_0=%.7f +R=6378137" % CENTRE, always_xy=True)
        self.y0 = self.proj.transform(CENTRE[1], CENTRE[0])[1]

    def ground(self, lat, lon):
        x, y = self.proj.transform(lon, lat)
        return x, y - self.y0

    def flat_pixel(self, lat, lon):
        east, north = self.ground(lat, lon)
        return self.centre[0] + east / self.mpp, self.centre[1] - north / self.mpp

    def pixel(self, lat, lon):
        east, north = self.ground(lat, lon)
        h = self.homography
        w = h[6] * east + h[7] * north + 1.0
        if w <= 1e-9:
            return None
        return (h[0] * east + h[1] * north + h[2]) / w, (h[3] * east + h[4] * north + h[5]) / w

    def near_colour(self, x, y, colour, radius=2):
        target = rgb(colour)
        xi, yi = int(round(x)), int(round(y))
        for dy in range(-radius, radius + 1):
            for dx in range(-radius, radius + 1):
                if dx * dx + dy * dy > radius * radius:
                    continue
                px, py = xi + dx, yi + dy
                if 0 <= px < self.width and 0 <= py < self.height:
                    p = self.pixels[px, py]
                    if all(abs(p[i] - target[i]) <= TOLERANCE for i in range(3)):
                        return True
        return False

    def is_colour(self, x, y, colour):
        return self.near_colour(x, y, colour, radius=0)

    def under_label(self, x, y):
        return any(r[0] <= x < r[2] and r[1] <= y < r[3] for r in self.label_rects)

    def types_handed_over(self, calls):
        return {c["type"] for c in self.dump if c["call"] in calls and "type" in c}


def solve_homography(pairs):
    """The projective map (8 numbers) taking the four (east, north) pairs to their pixels."""
    rows, values = [], []
    for e, n, x, y in pairs:
        rows.append([e, n, 1, 0, 0, 0, -x * e, -x * n])
        values.append(x)
        rows.append([0, 0, 0, e, n, 1, -y * e, -y * n])
        values.append(y)
    return list(numpy.linalg.solve(numpy.array(rows), numpy.array(values)))


def run_tool(tool, map_path, zoom, night, tilt, out_dir, name):
    png = os.path.join(out_dir, name + ".png")
    dump = os.path.join(out_dir, name + ".json")
    labels = os.path.join(out_dir, name + "-labels.json")
    command = [tool, map_path, "--centre", "%f,%f" % CENTRE, "--zoom", str(zoom), "--tilt", str(tilt),
               "--out", png, "--view-info", "--dump-objects", dump, "--dump-labels", labels]
    if night:
        command.append("--night")
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        return None, result.stderr.strip()
    with open(dump) as f:
        calls = json.load(f)
    with open(labels) as f:
        placed = json.load(f)
    return Frame(result.stdout, png, calls, placed), None


# ---- the checks ----

def samples_along(frame, points, step=3.0, margin=4):
    """Pixel samples every step pixels along the projected polyline, inside the frame."""
    projected = [frame.pixel(lat, lon) for lat, lon in points]
    out = []
    for a, b in zip(projected, projected[1:]):
        if a is None or b is None:
            continue
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        n = max(1, int(length / step))
        for i in range(n):
            t = i / n
            x, y = a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t
            if margin <= x < frame.width - margin and margin <= y < frame.height - margin and \
                    not frame.under_label(x, y):
                out.append((x, y))
    return out


def usable_rows(frame, tilt):
    """In the tilted view, only the lower part of the screen, where the ground is near."""
    return frame.height * 0.45 if tilt != 90 else 0


def junction_pixels(frame, ways):
    counts = {}
    for w in ways:
        for r in set(w["refs"]):
            counts[r] = counts.get(r, 0) + 1
    points = []
    for w in ways:
        for r, p in zip(w["refs"], w["points"]):
            if counts[r] > 1:
                q = frame.pixel(*p)
                if q:
                    points.append(q)
    return points


def check_streets(frame, ways, style, tilt, label, failures):
    handed = frame.types_handed_over(("addLine", "addLineObject"))
    junctions = junction_pixels(frame, ways)
    top = usable_rows(frame, tilt)
    checked = 0
    for w in ways:
        kind = w["tags"].get("highway")
        if kind not in ROAD_TYPES or w["tags"].get("tunnel") == "yes":
            continue
        road_type = ROAD_TYPES[kind]
        if road_type not in handed:
            continue
        colour = first_match(style["lines"], road_type)[2]
        samples = [s for s in samples_along(frame, w["points"]) if s[1] >= top and
                   all(math.hypot(s[0] - j[0], s[1] - j[1]) > 8 for j in junctions)]
        if len(samples) < 15:
            continue
        hits = sum(1 for x, y in samples if frame.near_colour(x, y, colour))
        checked += 1
        if hits < 0.95 * len(samples):
            failures.append("%s: %s %s (type %d): %d of %d samples near #%06X" % (
                label, kind, w["tags"].get("name", ""), road_type, hits, len(samples), colour))
    if checked == 0:
        failures.append("%s: no street was checked" % label)
    return checked


def check_area(frame, way, fill, tilt, label, failures, what):
    projected = [frame.pixel(lat, lon) for lat, lon in way["points"]]
    if any(p is None for p in projected):
        return False
    inner = Polygon(projected).buffer(-4)
    if inner.is_empty:
        return False
    top = usable_rows(frame, tilt)
    minx, miny, maxx, maxy = inner.bounds
    samples = []
    y = max(miny, top, 2)
    while y < min(maxy, frame.height - 2):
        x = max(minx, 2)
        while x < min(maxx, frame.width - 2):
            if inner.contains(Point(x, y)) and not frame.under_label(x, y):
                samples.append((x, y))
            x += 3
        y += 3
    if len(samples) < 20:
        return False
    hits = sum(1 for x, y in samples if frame.is_colour(x, y, fill))
    if hits < 0.97 * len(samples):
        failures.append("%s: %s: %d of %d inner points in #%06X" % (label, what, hits, len(samples), fill))
    return True


def arrow_pixels(frame, way, arrow, road_colour, junctions):
    """Pixels within 5 px of the street, 10 px and more from junctions, whose colour lies
    between the road colour and the arrow colour and nearer the arrow (an arrowhead, or its
    smoothed edge over the road)."""
    r = numpy.array(rgb(road_colour), dtype=numpy.float64)
    d = numpy.array(rgb(arrow), dtype=numpy.float64) - r
    v = frame.array - r
    t = (v @ d) / (d @ d)
    off = numpy.sqrt(numpy.maximum(0.0, (v * v).sum(axis=2) - t * t * (d @ d)))
    coloured = (t >= 0.4) & (t <= 1.15) & (off < 20)
    ys, xs = numpy.mgrid[0:frame.height, 0:frame.width]
    corridor = numpy.zeros((frame.height, frame.width), dtype=bool)
    projected = [frame.pixel(lat, lon) for lat, lon in way["points"]]
    for a, b in zip(projected, projected[1:]):
        ax, ay, bx, by = a[0], a[1], b[0], b[1]
        length2 = max((bx - ax) ** 2 + (by - ay) ** 2, 1e-9)
        u = numpy.clip(((xs - ax) * (bx - ax) + (ys - ay) * (by - ay)) / length2, 0.0, 1.0)
        corridor |= (xs - (ax + u * (bx - ax))) ** 2 + (ys - (ay + u * (by - ay))) ** 2 <= 25.0
    for jx, jy in junctions:
        corridor &= (xs - jx) ** 2 + (ys - jy) ** 2 >= 100.0
    return int((coloured & corridor).sum())


def main():
    args = parse_args()
    if not town_img.available(args):
        print("mkgmap is not installed: skipped")
        return SKIP
    ways = read_osm(args.osm)
    styles = {night: style_tables(args.skin_tools, night) for night in (False, True)}
    work = tempfile.mkdtemp(prefix="kestrun-render-map-")
    failures = []
    try:
        maps = []
        img = town_img.make(args, os.path.join(work, "img"))
        if img is None:
            return 1
        maps.append(("img", img))
        own = os.path.join(work, "town.qm2")
        subprocess.run([args.mapwriter, "osm", own, args.osm], check=True)
        maps.append(("own", own))

        # A damaged file ends the tool with the reader's message and exit code 1.
        damaged = os.path.join(work, "damaged.qm2")
        with open(own, "rb") as f:
            head = f.read(48)
        with open(damaged, "wb") as f:
            f.write(head)
        result = subprocess.run([args.tool, damaged, "--centre", "%f,%f" % CENTRE, "--out",
                                 os.path.join(work, "damaged.png")], capture_output=True, text=True)
        if result.returncode != 1 or "damaged.qm2" not in result.stderr or os.path.exists(
                os.path.join(work, "damaged.png")):
            failures.append("damaged map: exit %d, %r" % (result.returncode, result.stderr))

        check_command_lines(args.tool, own, work, failures)
        for map_name, map_path in maps:
            check_labels(args.tool, map_name, map_path, args.osm, ways, work, failures)
        drawn = 0
        for map_name, map_path in maps:
            drawn += render_and_check(args, map_name, map_path, ways, styles, work, failures)
        if drawn == 0:
            failures.append("no frame was drawn")
        check_day_and_night(styles, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


def check_command_lines(tool, map_path, work, failures):
    """Bad command lines end with exit code 2, a message and no picture."""
    out = os.path.join(work, "refused.png")
    centre = "%f,%f" % CENTRE
    cases = [
        ([map_path, "--out", out], "no centre"),
        ([map_path, "--centre", "91,0", "--out", out], "--centre"),
        ([map_path, "--centre", "48.2", "--out", out], "--centre"),
        ([map_path, "--centre", centre, "--zoom", "x", "--out", out], "--zoom"),
        ([map_path, "--centre", centre, "--level", "29", "--out", out], "--level"),
        ([map_path, "--centre", centre, "--size", "0x800", "--out", out], "--size"),
        ([map_path, "--centre", centre, "--tilt", "95", "--out", out], "--tilt"),
        ([map_path, "--centre", centre, "--out"], "--out needs a value"),
        ([map_path, "--centre", centre], "nothing to write"),
        (["--centre", centre, "--out", out], "no map file"),
        ([map_path, "--centre", centre, "--frames", "2", "--out", out], "unknown option"),
    ]
    for arguments, message in cases:
        result = subprocess.run([tool] + arguments, capture_output=True, text=True)
        if result.returncode != 2 or message not in result.stderr or os.path.exists(out):
            failures.append("command line %s: exit %d, %r" % (" ".join(arguments[1:]), result.returncode,
                                                              result.stderr))
    missing = subprocess.run([tool, os.path.join(work, "absent.qm2"), "--centre", centre, "--out", out],
                             capture_output=True, text=True)
    if missing.returncode != 1 or "absent.qm2" not in missing.stderr or os.path.exists(out):
        failures.append("missing map: exit %d, %r" % (missing.returncode, missing.stderr))


def check_passes(frame, label, failures):
    """The map drew areas, lines and points in that order, the outlined areas flushed after
    the area pass, then the painter drew the collected lines."""
    order = [c["call"] + ("%d" % c["pass"] if c["call"] == "setPass" else "") for c in frame.dump
             if c["call"] in ("setPass", "flushDeferredAreas", "drawMap")]
    if order != ["setPass2", "flushDeferredAreas", "setPass1", "setPass0", "drawMap"]:
        failures.append("%s: the frame's calls came in the order %s" % (label, order))
    for c in frame.dump:
        wanted = {"addArea": 2, "fillAreaPolygon": 2, "addLine": 1, "addLineObject": 1, "addPoint": 0}.get(c["call"])
        if wanted is not None and c["pass"] != wanted:
            failures.append("%s: %s in pass %d" % (label, c["call"], c["pass"]))
            break


def render_and_check(args, map_name, map_path, ways, styles, work, failures):
    """Draws the map's frames, two at a time, then checks them; how many were drawn. A map
    format no reader opens yet is left out with a note."""
    jobs = []
    for level, zoom in LEVELS:
        for tilt in (90, 40):
            for night in (False, True):
                label = "%s %s %s %s" % (map_name, level, "night" if night else "day",
                                         "flat" if tilt == 90 else "tilted")
                jobs.append((label, zoom, night, tilt))
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda job: run_tool(args.tool, map_path, job[1], job[2], job[3], work,
                                                     job[0].replace(" ", "-")), jobs))
    drawn = 0
    for (label, zoom, night, tilt), (frame, error) in zip(jobs, results):
        if frame is None:
            if "no reader opens this map format" in error:
                print("%s: %s (its frames are left out)" % (label, error))
                return drawn
            failures.append("%s: %s" % (label, error))
            continue
        drawn += 1
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copy(os.path.join(work, label.replace(" ", "-") + ".png"), args.keep)
        check_frame(frame, ways, styles[night], tilt, label, failures)
    return drawn


def check_frame(frame, ways, style, tilt, label, failures):
    check_passes(frame, label, failures)
    if tilt == 90:
        # The printed pairs and the printed scale describe the same flat projection.
        for e, n, x, y in frame.pairs:
            fx, fy = frame.centre[0] + e / frame.mpp, frame.centre[1] - n / frame.mpp
            if abs(fx - x) > 1.0 or abs(fy - y) > 1.0:
                failures.append("%s: view info pairs disagree with the scale" % label)
                break
    check_streets(frame, ways, style, tilt, label, failures)
    # Open ground far from every object shows the style's ground colour.
    for lat, lon in GROUND_POINTS:
        p = frame.pixel(lat, lon)
        if p and 0 <= p[0] < frame.width and 0 <= p[1] < frame.height and not frame.is_colour(
                p[0], p[1], style["ground"]):
            failures.append("%s: the ground at %.5f,%.5f is not #%06X" % (label, lat, lon, style["ground"]))
    areas = frame.types_handed_over(("addArea",))
    for w in ways:
        tags = w["tags"]
        if tags.get("natural") == "water" and areas & set(LAKE_TYPES):
            check_area(frame, w, first_match(style["areas"], LAKE_TYPES[0])[2], tilt, label, failures, "lake")
        elif tags.get("leisure") == "park" and PARK_TYPE in areas:
            check_area(frame, w, first_match(style["areas"], PARK_TYPE)[2], tilt, label, failures, "park")
    residential = [w for w in ways if w["tags"].get("highway") == "residential"]
    oneway = [w for w in residential if w["tags"].get("oneway") == "yes"]
    twoway = [w for w in residential if w["tags"].get("oneway") != "yes"]
    # Own maps hand the one-way street over whole, three points long: at the district and town
    # levels it is shorter on the screen than the spacing of arrows along a line of three or
    # more points (140 x logPixel before the first), so it rightly shows none there.
    layered = "addLineObject" in {c["call"] for c in frame.dump} and not label.startswith("img") and \
        " street " not in label
    if 0x06 in frame.types_handed_over(("addLine", "addLineObject")) and tilt == 90 and not layered:
        _, _, colour, arrow = first_match(style["lines"], 0x06)
        if arrow is None:
            failures.append("%s: the residential style has no arrow colour" % label)
            return
        junctions = junction_pixels(frame, ways)
        one = sum(arrow_pixels(frame, w, arrow, colour, junctions) for w in oneway)
        two = sum(arrow_pixels(frame, w, arrow, colour, junctions) for w in twoway)
        if one < 3 or two != 0:
            failures.append("%s: arrow pixels: %d on the one-way street, %d on the two-way one" % (label, one, two))


def read_named_points(path):
    root = ElementTree.parse(path).getroot()
    points = []
    for n in root.iter("node"):
        tags = {t.get("k"): t.get("v") for t in n.iter("tag")}
        if "name" in tags and "amenity" in tags:
            points.append((tags["name"], float(n.get("lat")), float(n.get("lon"))))
    return points


def check_labels(tool, map_name, map_path, osm, ways, work, failures):
    """The placed labels of a flat frame: every named point's icon stands on its OSM
    position, a named lake or park is named at most once and inside its outline (and in one
    frame at least), no two text boxes and no two icons overlap, and each text box shows
    text."""
    named_areas = [w for w in ways if "name" in w["tags"] and
                   (w["tags"].get("natural") == "water" or w["tags"].get("leisure") == "park")]
    areas_seen = set()
    road_names_seen = set()
    for level, zoom in LEVELS:
        name = "labels-%s-%s" % (map_name, level)
        png, labels = os.path.join(work, name + ".png"), os.path.join(work, name + ".json")
        result = subprocess.run([tool, map_path, "--centre", "%f,%f" % CENTRE, "--zoom", str(zoom), "--out", png,
                                 "--view-info", "--dump-labels", labels], capture_output=True, text=True)
        if result.returncode != 0:
            failures.append("%s: %s" % (name, result.stderr.strip()))
            continue
        if "no reader opens" in result.stderr:
            continue
        with open(labels) as f:
            placed = json.load(f)
        frame = Frame(result.stdout, png, [])
        background = frame.pixels[2, 2]
        checked = 0
        # At the town level the maps hand no points over.
        points = read_named_points(osm) if level != LEVELS[-1][0] else []
        for text, lat, lon in points:
            p = frame.pixel(lat, lon)
            if not p or not (0 <= p[0] < frame.width and 0 <= p[1] < frame.height):
                continue
            found = [e for e in placed if e["kind"] == "point" and e["text"] == text and "icon" in e]
            if not found:
                failures.append("%s: no icon for %s" % (name, text))
                continue
            checked += 1
            icon = found[0]["icon"]
            cx, cy = (icon[0] + icon[2]) / 2.0, (icon[1] + icon[3]) / 2.0
            if abs(cx - p[0]) > 2.0 or abs(cy - p[1]) > 2.0:
                failures.append("%s: the icon of %s is at %.1f,%.1f, not %.1f,%.1f" % (name, text, cx, cy, p[0], p[1]))
        if checked == 0 and level != LEVELS[-1][0]:
            failures.append("%s: no named point was in view" % name)
        for w in named_areas:
            text = w["tags"]["name"]
            entries = [e for e in placed if e["kind"] == "area" and e["text"] == text]
            if len(entries) > 1:
                failures.append("%s: %s is named %d times" % (name, text, len(entries)))
            if entries:
                areas_seen.add(text)
                x0, y0, x1, y1 = entries[0]["box"]
                outline = Polygon([frame.pixel(lat, lon) for lat, lon in w["points"]])
                if not outline.contains(Point((x0 + x1) / 2.0, (y0 + y1) / 2.0)):
                    failures.append("%s: the name of %s stands outside it" % (name, text))
        check_road_names(frame, name, placed, ways, failures)
        road_names_seen.update(e["text"] for e in placed if e["kind"] == "road_name")
        for key in ("box", "icon"):
            boxes = [e[key] for e in placed if key in e]
            for i, a in enumerate(boxes):
                for b in boxes[i + 1:]:
                    if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                        failures.append("%s: %s boxes %r and %r overlap" % (name, key, a, b))
        for e in placed:
            if "box" not in e:
                continue
            x0, y0, x1, y1 = e["box"]
            inked = any(frame.pixels[x, y] != background
                        for x in range(max(x0, 0), min(x1, frame.width)) for y in range(max(y0, 0), min(y1, frame.height)))
            if not inked:
                failures.append("%s: the box of %s shows no text" % (name, e["text"]))


    for w in named_areas:
        if w["tags"]["name"] not in areas_seen:
            failures.append("%s: %s is never named" % (map_name, w["tags"]["name"]))
    # Every named street but the service ways.
    streets = [w for w in ways if w["tags"].get("highway", "service") != "service" and "name" in w["tags"]]
    for text in sorted(set(w["tags"]["name"] for w in streets)):
        if text not in road_names_seen:
            failures.append("%s: the street %s is never named" % (map_name, text))


def way_texts(way):
    """The texts a map may show along the way: its name and its road number."""
    tags = way["tags"]
    return {t.replace(" ", "").lower() for t in (tags.get("name"), tags.get("ref")) if t}


def check_road_names(frame, name, placed, ways, failures):
    """Road names follow their road: every path point lies on the screen and within the
    text height of the way's projection, the path runs toward growing x (downwards when
    upright), a name is written
    once per frame (the nearby-name distance spans the screen), and no other label's box
    lies across the path."""
    roads = [e for e in placed if e["kind"] == "road_name"]
    boxes = [e["box"] for e in placed if "box" in e] + [e["icon"] for e in placed if "icon" in e]
    seen = {}
    for e in roads:
        text, path = e["text"], e["path"]
        seen[text] = seen.get(text, 0) + 1
        if len(path) < 2:
            failures.append("%s: %s has a path of %d points" % (name, text, len(path)))
            continue
        for x, y in path:
            if not (0 <= x < frame.width and 0 <= y < frame.height):
                failures.append("%s: the path of %s leaves the screen at %d,%d" % (name, text, x, y))
                break
        if tuple(path[0]) >= tuple(path[-1]) or sum(b[0] - a[0] for a, b in zip(path, path[1:])) < 0:
            failures.append("%s: the path of %s runs right to left: %r" % (name, text, path))
        lines = []
        for w in ways:
            if text.replace(" ", "").lower() in way_texts(w):
                projected = [frame.pixel(lat, lon) for lat, lon in w["points"]]
                if all(projected):
                    lines.append(LineString(projected))
        if not lines:
            failures.append("%s: %s names no way of the OSM file" % (name, text))
            continue
        far = [p for p in path if min(line.distance(Point(p)) for line in lines) > e["height"]]
        if far:
            failures.append("%s: the path of %s strays from its way at %r" % (name, text, far[:3]))
        drawn = LineString(path)
        for b in boxes:
            inner = Polygon([(b[0] + 2, b[1] + 2), (b[2] - 2, b[1] + 2), (b[2] - 2, b[3] - 2), (b[0] + 2, b[3] - 2)])
            if b[2] - b[0] > 4 and b[3] - b[1] > 4 and drawn.intersects(inner):
                failures.append("%s: the path of %s crosses the label box %r" % (name, text, b))
        # Ink: the glyphs stand on the path's left side, within the text height.
        mx, my = drawn.interpolate(0.5, normalized=True).coords[0]
        inked = any(frame.pixels[x, y] != frame.pixels[2, 2]
                    for x in range(max(int(mx) - 8, 0), min(int(mx) + 8, frame.width))
                    for y in range(max(int(my) - e["height"], 0), min(int(my) + e["height"], frame.height)))
        if not inked:
            failures.append("%s: nothing is drawn along %s" % (name, text))
    for text, count in seen.items():
        if count > 1:
            failures.append("%s: the road %s is named %d times" % (name, text, count))


def check_day_and_night(styles, failures):
    """Every road and area colour the frames were checked in differs between the variants,
    so the night checks above are not the day checks again."""
    day, night = styles[False], styles[True]
    if day["ground"] == night["ground"]:
        failures.append("the ground colour is the same day and night")
    for road_type in ROAD_TYPES.values():
        if first_match(day["lines"], road_type)[2] == first_match(night["lines"], road_type)[2]:
            failures.append("road type %d has one colour day and night" % road_type)
    for area_type in (LAKE_TYPES[0], PARK_TYPE):
        if first_match(day["areas"], area_type)[2] == first_match(night["areas"], area_type)[2]:
            failures.append("area type %d has one fill day and night" % area_type)


if __name__ == "__main__":
    sys.exit(main())
