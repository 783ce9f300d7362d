#!/usr/bin/python3
"""The render tool's frames of maps the map maker makes from real OSM extracts, at every
scale level of the map view (0 to 28), checked against the extract read here on its own.

Each extract (the ones Debian ships, the default content's town, which has water and a
forest, and a small extract written here whose riverbank with an island and wood are
multipolygon relations of several ways) is made into a map by kestrun-mapmaker. Every
level is drawn twice, with its labels (and --dump-labels, --view-info) and without them
(--no-labels). The extract's
nodes go to pixels through PROJ (an equirectangular projection at the frame's centre) and
the ground-to-screen pairs the tool prints. Every frame must show:
- no two placed labels (texts, icons, road-name bands) overlapping by more than 3 px in
  depth (the placer's grid cells are 12 px; shallower overlaps are printed; an icon is the
  round badge inside its box, as the built-in skin draws it), no name
  leaving the screen, no label pixel darker than its colours;
- road ink (a car road's core, casing or direction-arrow colour: where roads cross, the
  one drawn last shows) within 2 px of at least 95 % of the samples every 3 px along each
  car road of the extract, at every level the map keeps it: all of them up to the district
  levels (0 to 10), motorways to tertiary roads at 11 to 13, to secondary roads at 14 to 16
  and to primary roads from 17 (the map maker's coarse levels);
- footways, paths, cycleways and tracks: their own dotted or dashed ink within 2 px of at
  least half of the samples along them at the street levels (0 to 7), and within 1 px of
  at most 2 % at the country-wide levels (11 and above), which the map leaves them off
  (samples under a street's ink, a sidewalk beside its street, left out);
- water, forest, park, land-use areas and buildings (closed ways and multipolygon
  relations) filled with their style fill at 97 % of the inner samples that no other area,
  line or label covers, at the levels the map keeps them (water at every level, buildings
  up to 7, the others up to 10); the samples keep 3 px and the map's 0.6 m point
  precision inside the outline.
A level whose roads or areas are too small for 15 samples counts as nothing to check there.

With --times the same frames are drawn again --repeat times each, pinned to one processor
(taskset), and a table of the median and 95th percentile frame time per level is printed;
the times are figures, never checked.

    render_map_extracts.py --maker M --tool T --skin-tools DIR EXTRACT... [--keep DIR] [--times N]

Exit code 77 (skipped) when none of the extracts is installed.
"""

import argparse
import bz2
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
from shapely.geometry import LineString, MultiPolygon, Point, Polygon, box as shapely_box
from shapely.ops import polygonize, unary_union
from shapely.prepared import prep

import render_map_labels
from render_map_pictures import solve_homography

SKIP = 77
LEVELS = range(0, 29)
TOLERANCE = 8
# The car road classes and their line types in the style.
CAR_ROADS = {"motorway": 1, "motorway_link": 1, "trunk": 2, "trunk_link": 2, "primary": 3, "primary_link": 3,
             "secondary": 4, "secondary_link": 4, "tertiary": 5, "tertiary_link": 5, "unclassified": 6,
             "residential": 6, "living_street": 6, "road": 6, "service": 7}
# The ways for walking and cycling, and tracks, with their line types: drawn at the street
# levels, left off the country-wide ones.
WALKS = {"footway": 0x16, "path": 0x16, "cycleway": 0x16, "pedestrian": 0x16, "steps": 0x16, "bridleway": 0x16,
         "track": 0x0A}
MAIN_ROADS = {"motorway", "trunk", "primary", "secondary", "tertiary"}
# The main roads the map maker's coarse levels keep, from the first view level each is read at.
COARSE_ROADS = [(11, MAIN_ROADS), (14, MAIN_ROADS - {"tertiary"}), (17, {"motorway", "trunk", "primary"})]
# The finest and the middle object levels are read up to this view level; the coarse one
# above it keeps the main roads and the water.
DISTRICT_LEVEL = 10
# Label overlaps no deeper than this many pixels are the placer's cell rounding.
SHALLOW_OVERLAP = 3.0
# Buildings leave the map above the finest level's view levels.
STREET_LEVEL = 7


# ---- the extract, read here ----

def read_extract(path):
    opened = bz2.open(path) if path.endswith(".bz2") else open(path, "rb")
    nodes, ways, relations = {}, {}, []
    with opened as f:
        for _, element in ElementTree.iterparse(f):
            tags = {t.get("k"): t.get("v") for t in element.findall("tag")}
            if element.tag == "node":
                nodes[element.get("id")] = (float(element.get("lat")), float(element.get("lon")), tags)
            elif element.tag == "way":
                ways[element.get("id")] = ([nd.get("ref") for nd in element.findall("nd")], tags)
            elif element.tag == "relation":
                members = [(m.get("type"), m.get("ref"), m.get("role")) for m in element.findall("member")]
                relations.append((members, tags))
            if element.tag in ("node", "way", "relation"):
                element.clear()
    return nodes, ways, relations


def area_kind(tags):
    """The drawn area kind of a closed way or multipolygon, by its tags, with its style type."""
    natural, landuse = tags.get("natural"), tags.get("landuse")
    if natural == "water" or tags.get("waterway") == "riverbank" or landuse in ("reservoir", "basin"):
        return "water", 0x3C
    if landuse == "forest" or natural == "wood":
        return "forest", 0x50
    if tags.get("leisure") == "park" or landuse == "grass":
        return "park", 0x17
    if "building" in tags:
        return "building", 0x13
    if landuse:
        return "landuse", 0x0C
    return None, None


class Extract:
    """The extract's car roads, drawn lines and areas in metres east and north of its
    centre, through PROJ's equirectangular projection at the centre."""

    def __init__(self, path):
        nodes, ways, relations = read_extract(path)
        used = [nodes[r] for refs, _ in ways.values() for r in refs if r in nodes] or list(nodes.values())
        self.centre = ((min(n[0] for n in used) + max(n[0] for n in used)) / 2,
                       (min(n[1] for n in used) + max(n[1] for n in used)) / 2)
        proj = pyproj.Transformer.from_crs(
            "EPSG:4326", "+proj=eqc +lat_ts=%.9f +lon_0=%.9f +R=6378137" % self.centre, always_xy=True)
        y0 = proj.transform(self.centre[1], self.centre[0])[1]

        def ground(lon_lat):
            lon_lat = numpy.asarray(lon_lat, dtype=numpy.float64)
            east, north = proj.transform(lon_lat[:, 0], lon_lat[:, 1])
            return numpy.stack((numpy.asarray(east), numpy.asarray(north) - y0), axis=1)

        def parts_of(geometry):
            parts = geometry.geoms if isinstance(geometry, MultiPolygon) else [geometry]
            return [(ground(p.exterior.coords), [ground(h.coords) for h in p.interiors]) for p in parts if not p.is_empty]

        self.roads = []  # (kind, ground points)
        self.walks = []  # (kind, ground points)
        self.lines = []  # every drawn line: roads of all kinds, railways, waterways
        self.areas = []  # (kind, style type, [(exterior, holes)], tags)
        for refs, tags in ways.values():
            points = [(nodes[r][1], nodes[r][0]) for r in refs if r in nodes]
            if len(points) < 2:
                continue
            if "highway" in tags or "railway" in tags or "waterway" in tags:
                self.lines.append(ground(points))
            if tags.get("highway") in CAR_ROADS and tags.get("area") != "yes":
                self.roads.append((tags["highway"], ground(points)))
            if tags.get("highway") in WALKS and tags.get("area") != "yes":
                self.walks.append((tags["highway"], ground(points)))
            closed = len(refs) > 3 and refs[0] == refs[-1]
            if closed and "highway" not in tags and "railway" not in tags and tags.get("waterway") != "river":
                kind, code = area_kind(tags)
                polygon = Polygon(points)
                if kind and polygon.is_valid and polygon.area > 0:
                    self.areas.append((kind, code, parts_of(polygon), tags))
        for members, tags in relations:
            if tags.get("type") != "multipolygon":
                continue
            kind, code = area_kind(tags)
            if not kind:
                continue
            rings = {"outer": [], "inner": []}
            for member_type, ref, role in members:
                if member_type == "way" and ref in ways:
                    points = [(nodes[r][1], nodes[r][0]) for r in ways[ref][0] if r in nodes]
                    if len(points) >= 2:
                        rings["inner" if role == "inner" else "outer"].append(LineString(points))
            outer = unary_union(list(polygonize(rings["outer"])))
            inner = unary_union(list(polygonize(rings["inner"])))
            if not outer.is_empty:
                self.areas.append((kind, code, parts_of(outer.difference(inner) if not inner.is_empty else outer),
                                   tags))


# ---- the style ----

def style_colours(skin_tools):
    """Road core and casing colours by line type, area fills by area type, and the ground."""
    sys.path.insert(0, skin_tools)
    from skin import style
    text = style.style_text(False).decode("ascii")
    lines, fills, section, ground = [], [], None, None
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
            tail = words[10:] if words[9] == "none" else words[13:]
            lines.append((int(words[0], 16), int(words[1], 16), int(words[6], 16),
                          None if words[8] == "none" else int(words[8], 16), int(tail[0], 16) if tail else None))
        elif section == "polygons":
            fills.append((int(words[0], 16), int(words[1], 16), None if words[3] == "none" else int(words[3], 16)))

    def first(table, kind):
        return next(r for r in table if r[0] <= kind <= r[1])

    # Where roads cross, the one drawn last shows: a road's ink is any car road's core,
    # casing or direction arrow.
    ink = sorted({c for t in set(CAR_ROADS.values()) for c in first(lines, t)[2:] if c is not None})
    # The footways' and tracks' own colours (their white cores are the streets' too).
    walk = sorted({c for t in set(WALKS.values()) for c in first(lines, t)[2:4] if c is not None and c != 0xFFFFFF})
    return {"road": ink, "walk": walk,
            "fill": {t: first(fills, t)[2] for t in (0x3C, 0x50, 0x17, 0x13, 0x0C)}, "ground": ground}


def rgb(word):
    return numpy.array(((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF), dtype=numpy.int32)


# ---- one frame ----

class Frame:
    """One drawn level: the frame with its labels, the bare frame, the placed labels and the
    ground-to-screen projection the tool printed (none for a globe)."""

    def __init__(self, info, png, bare, placed):
        self.image = numpy.asarray(Image.open(png).convert("RGB"), dtype=numpy.int32)
        self.bare = numpy.asarray(Image.open(bare).convert("RGB"), dtype=numpy.int32)
        self.placed = placed
        self.height, self.width, _ = self.bare.shape
        self.globe = any(line.startswith("globe_radius") for line in info.splitlines())
        self.mpp = next(float(line.split()[1]) for line in info.splitlines() if line.startswith("metres_per_pixel"))
        pairs = [tuple(float(w) for w in line.split()[1:]) for line in info.splitlines() if line.startswith("ground")]
        self.homography = None if self.globe else solve_homography(pairs)
        self.masks = {}
        self.channels = [self.bare[:, :, i].astype(numpy.int16) for i in range(3)]

    def pixels(self, ground):
        """Screen pixels of (east, north) metres from the centre, an array of n x 2."""
        h = self.homography
        e, n = ground[:, 0], ground[:, 1]
        w = h[6] * e + h[7] * n + 1.0
        return numpy.stack(((h[0] * e + h[1] * n + h[2]) / w, (h[3] * e + h[4] * n + h[5]) / w), axis=1)

    def inside(self, x, y, margin=3):
        return margin <= x < self.width - margin and margin <= y < self.height - margin

    def samples_along(self, ground, step=3.0):
        """Samples every step pixels of the line's length on the screen."""
        projected = self.pixels(ground)
        out = []
        carry = 0.0
        for a, b in zip(projected, projected[1:]):
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            at = carry
            while at < length and length < 1e5:
                x, y = a[0] + (b[0] - a[0]) * at / length, a[1] + (b[1] - a[1]) * at / length
                if self.inside(x, y):
                    out.append((x, y))
                at += step
            carry = at - length if length < 1e5 else 0.0
        return out

    def colour_mask(self, colours, radius=2):
        """The pixels within radius of a bare-frame pixel in one of the colours."""
        key = (tuple(colours), radius)
        if key not in self.masks:
            exact = numpy.zeros((self.height, self.width), dtype=bool)
            for c in colours:
                r, g, b = (int(v) for v in rgb(c))
                exact |= (numpy.abs(self.channels[0] - r) <= TOLERANCE) & (numpy.abs(self.channels[1] - g) <= TOLERANCE) & \
                    (numpy.abs(self.channels[2] - b) <= TOLERANCE)
            near = numpy.zeros_like(exact)
            for dy in range(-radius, radius + 1):
                for dx in range(-radius, radius + 1):
                    if dx * dx + dy * dy <= radius * radius:
                        near |= numpy.roll(numpy.roll(exact, dy, axis=0), dx, axis=1)
            self.masks[key] = near if radius else exact
        return self.masks[key]

    def polygon_pixels(self, ground_parts):
        """The area's outline(s) on the screen, as one shapely shape in pixels."""
        out = []
        for exterior, holes in ground_parts:
            shape = Polygon(self.pixels(exterior), [self.pixels(h) for h in holes]).buffer(0)
            if not shape.is_empty:
                out.append(shape)
        return unary_union(out) if out else Polygon()


def check_roads(frame, extract, level, colours, label, failures):
    """Road ink along the extract's car roads; the number of samples checked."""
    total = hits = 0
    worst = None
    kept = None
    for first, kinds in COARSE_ROADS:
        if level >= first:
            kept = kinds
    for kind, ground in extract.roads:
        if kept is not None and kind not in kept:
            continue
        mask = frame.colour_mask(colours["road"])
        samples = frame.samples_along(ground)
        missed = [(x, y) for x, y in samples if not mask[int(round(y)), int(round(x))]]
        total += len(samples)
        hits += len(samples) - len(missed)
        if len(samples) >= 15 and len(missed) > 0.05 * len(samples) and \
                (worst is None or len(missed) / len(samples) > worst[0]):
            worst = (len(missed) / len(samples), kind, len(samples), len(missed), missed[0])
    if worst:
        failures.append("%s: a %s road misses its ink at %d of %d samples (first at %.0f,%.0f)"
                        % (label, worst[1], worst[3], worst[2], worst[4][0], worst[4][1]))
    if total >= 15 and hits < 0.95 * total:
        failures.append("%s: road ink at %d of %d samples along the car roads" % (label, hits, total))
    return total if total >= 15 else 0


def check_walks(frame, extract, level, colours, label, failures):
    """Footways and tracks: their dotted or dashed ink along at least half of them at the
    street levels, none of it at the country-wide ones."""
    if STREET_LEVEL < level <= DISTRICT_LEVEL:
        return False
    mask = frame.colour_mask(colours["walk"], radius=2 if level <= STREET_LEVEL else 1)
    # A sidewalk mapped beside its street lies under the street's ink there.
    streets = frame.colour_mask(colours["road"], radius=0)
    samples = [(x, y) for _, ground in extract.walks for x, y in frame.samples_along(ground)
               if not streets[int(round(y)), int(round(x))]]
    if len(samples) < 15:
        return False
    found = sum(1 for x, y in samples if mask[int(round(y)), int(round(x))])
    if level <= STREET_LEVEL and found < 0.5 * len(samples):
        failures.append("%s: footway and track ink at %d of %d samples" % (label, found, len(samples)))
    if level > DISTRICT_LEVEL and found > 0.02 * len(samples):
        failures.append("%s: footways or tracks drawn at a country-wide level: ink at %d of %d samples"
                        % (label, found, len(samples)))
    return True


def check_areas(frame, extract, level, colours, label, failures):
    """Fills inside the extract's areas; the kinds checked."""
    checked = set()
    screen = shapely_box(3, 3, frame.width - 3, frame.height - 3)
    shapes = [(kind, code, frame.polygon_pixels(parts), tags) for kind, code, parts, tags in extract.areas]
    # What else lies on an area: the other areas, every drawn line (at most 12 px wide with
    # its casing at these levels) and the placed labels.
    lines = [LineString(frame.pixels(g)) for g in extract.lines]
    lines = [l for l in lines if l.intersects(screen)]
    covers = [unary_union(lines).buffer(8)] if lines else []
    covers += [shapely_box(*e[k]).buffer(2) for e in frame.placed for k in ("box", "icon") if k in e]
    covers += [render_map_labels.road_band(e).buffer(2) for e in frame.placed
               if e["kind"] == "road_name" and len(e["path"]) >= 2]
    # The finest level keeps the points to about 0.6 m; the frames of the street levels show
    # that many pixels.
    inset = 3 + 0.7 / frame.mpp
    for i, (kind, code, shape, tags) in enumerate(shapes):
        if (level > DISTRICT_LEVEL and kind != "water") or (level > STREET_LEVEL and kind == "building"):
            continue
        free = shape.buffer(-inset).intersection(screen)
        if free.is_empty or free.area < 135:
            continue
        others = [s for j, (_, _, s, _) in enumerate(shapes) if j != i and s.intersects(free)]
        covered = unary_union(covers + others)
        if not covered.is_empty:
            free = free.difference(covered)
        if free.is_empty or free.area < 135:
            continue
        inside = prep(free)
        minx, miny, maxx, maxy = free.bounds
        samples = [(x, y) for y in numpy.arange(math.ceil(miny), maxy, 3.0)
                   for x in numpy.arange(math.ceil(minx), maxx, 3.0) if inside.contains(Point(x, y))]
        if len(samples) < 15:
            continue
        mask = frame.colour_mask([colours["fill"][code]], radius=0)
        missed = [(x, y) for x, y in samples if not mask[int(y), int(x)]]
        checked.add(kind)
        if len(missed) > 0.03 * len(samples):
            x, y = missed[0]
            failures.append("%s: %s %s: %d of %d inner samples in #%06X (first miss at %.0f,%.0f: %s)" % (
                label, kind, tags.get("name", ""), len(samples) - len(missed), len(samples), colours["fill"][code],
                x, y, tuple(int(v) for v in frame.bare[int(y), int(x)])))
    return checked


def overlap_depth(shape):
    """How deep an overlap reaches: the short side of its smallest rotated rectangle."""
    corners = list(shape.minimum_rotated_rectangle.exterior.coords)
    if len(corners) < 4:
        return 0.0
    return min(math.dist(corners[0], corners[1]), math.dist(corners[1], corners[2]))


def check_labels(name, frame, colours, failures):
    """The label test's checks: no label pixel darker than its colours and its ground, no
    two labels overlapping, no name cut at the screen's edge. The placer keeps labels apart
    on a grid of cells half a text line high (12 px here); an overlap of at most
    SHALLOW_OVERLAP px in depth is that grid's rounding, told but not failed."""
    dark, worst = render_map_labels.dark_pixels(frame.image, frame.bare, frame.placed, colours)
    if dark:
        failures.append("%s: %d label pixels darker than the label and its ground (first: %s at %d,%d is %r over %r)"
                        % ((name, dark) + worst))
    # The built-in skin's point pictures are round badges: an icon is the disc in its box.
    shapes = []
    for what, shape, kind in render_map_labels.shapes_of(frame.placed):
        if " icon " in what:
            x0, y0, x1, y1 = shape.bounds
            shape = Point((x0 + x1) / 2, (y0 + y1) / 2).buffer(min(x1 - x0, y1 - y0) / 2)
        shapes.append((what, shape, kind))
    for i, (a_name, a, _) in enumerate(shapes):
        for b_name, b, _ in shapes[i + 1:]:
            both = a.intersection(b)
            if both.area <= render_map_labels.OVERLAP_AREA:
                continue
            depth = overlap_depth(both)
            text = "%s: %s and %s overlap by %.0f px, %.1f px deep" % (name, a_name, b_name, both.area, depth)
            if depth > SHALLOW_OVERLAP:
                failures.append(text)
            else:
                print("shallow: " + text)
    screen = shapely_box(0, 0, frame.width, frame.height)
    for what, shape, kind in (s for s in shapes if " icon " not in s[0]):
        outside = shape.difference(screen).area
        if outside > (render_map_labels.OVERLAP_AREA if kind != "road_name" else 4.0 * render_map_labels.OVERLAP_AREA):
            failures.append("%s: %s leaves the screen by %.0f px" % (name, what, outside))


# ---- the runs ----

def draw(tool, map_path, centre, level, out_dir, name):
    common = [tool, map_path, "--centre", "%.9f,%.9f" % centre, "--level", str(level)]
    png, bare, labels = (os.path.join(out_dir, name + suffix) for suffix in (".png", "-bare.png", ".json"))
    runs = [subprocess.run(common + ["--out", png, "--dump-labels", labels, "--view-info"], capture_output=True,
                           text=True),
            subprocess.run(common + ["--out", bare, "--no-labels"], capture_output=True, text=True)]
    for run in runs:
        if run.returncode != 0:
            return None, "%s: exit %d: %s" % (name, run.returncode, run.stderr.strip())
    with open(labels) as f:
        placed = json.load(f)
    return (runs[0].stdout, png, bare, placed), None


def check_level(args, colours, label_colours, extract, map_path, level, work, name):
    failures = []
    drawn, error = draw(args.tool, map_path, extract.centre, level, work, name)
    if error:
        return name, [error], 0, set()
    info, png, bare, placed = drawn
    frame = Frame(info, png, bare, placed)
    check_labels(name, frame, label_colours, failures)
    if frame.globe:
        # The extracts are less than a pixel on the globe.
        return name, failures, 0, set()
    roads = check_roads(frame, extract, level, colours, name, failures)
    walks = check_walks(frame, extract, level, colours, name, failures)
    areas = check_areas(frame, extract, level, colours, name, failures)
    return name, failures, roads, areas | ({"footways"} if walks else set())


def frame_times(tool, map_path, centre, level, repeat, core):
    command = ["taskset", "-c", str(core), tool, map_path, "--centre", "%.9f,%.9f" % centre, "--level", str(level),
               "--repeat", str(repeat)]
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    words = next(line for line in run.stdout.splitlines() if line.startswith("frame_ms")).split()
    return float(words[2]), float(words[3])


def write_river_town(path):
    """A small extract of areas drawn from multipolygon relations, which the Debian extracts
    do not have whole: a riverbank of two outer ways with an island (inner) and a wood of
    three outer ways, beside a residential street."""
    nodes = {1: (48.300, 11.500), 2: (48.300, 11.520), 3: (48.306, 11.520), 4: (48.306, 11.500),
             5: (48.302, 11.508), 6: (48.302, 11.511), 7: (48.304, 11.511), 8: (48.304, 11.508),
             11: (48.308, 11.500), 12: (48.308, 11.520), 13: (48.316, 11.520), 14: (48.316, 11.500),
             21: (48.3078, 11.500), 22: (48.3078, 11.520)}
    ways = {101: ([1, 2, 3], {}), 102: ([3, 4, 1], {}), 103: ([5, 6, 7, 8, 5], {}),
            111: ([11, 12], {}), 112: ([12, 13, 14], {}), 113: ([14, 11], {}),
            121: ([21, 22], {"highway": "residential", "name": "Bank Street"})}
    relations = [([(101, "outer"), (102, "outer"), (103, "inner")], {"type": "multipolygon", "waterway": "riverbank"}),
                 ([(111, "outer"), (112, "outer"), (113, "outer")], {"type": "multipolygon", "landuse": "forest",
                                                                     "name": "Bank Wood"})]

    def tags(t):
        return "".join('<tag k="%s" v="%s"/>' % kv for kv in t.items())

    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6">\n')
        for i, (lat, lon) in nodes.items():
            f.write('<node id="%d" lat="%.6f" lon="%.6f"/>\n' % (i, lat, lon))
        for i, (refs, t) in ways.items():
            f.write('<way id="%d">%s%s</way>\n' % (i, "".join('<nd ref="%d"/>' % r for r in refs), tags(t)))
        for i, (members, t) in enumerate(relations):
            f.write('<relation id="%d">%s%s</relation>\n' % (
                200 + i, "".join('<member type="way" ref="%d" role="%s"/>' % m for m in members), tags(t)))
        f.write("</osm>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maker", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--skin-tools", required=True)
    parser.add_argument("--keep", help="a folder to keep the frames in")
    parser.add_argument("--times", type=int, default=0, help="frames to time a level (figures only)")
    parser.add_argument("--core", type=int, default=0, help="the processor the timed frames run on")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("extracts", nargs="+")
    args = parser.parse_args()
    extracts = [p for p in args.extracts if os.path.exists(p)]
    if not extracts:
        print("none of the extracts is installed")
        return SKIP
    colours = style_colours(args.skin_tools)
    label_colours = render_map_labels.label_colours(args.skin_tools, False)
    work = args.keep or tempfile.mkdtemp(prefix="render-extracts-")
    if args.keep:
        os.makedirs(work, exist_ok=True)
    failures = []
    times = {}
    try:
        river_town = os.path.join(work, "river-town.osm")
        write_river_town(river_town)
        for path in extracts + [river_town]:
            short = os.path.basename(path).split(".")[0].split(",")[0]
            map_path = os.path.join(work, short + ".qm2")
            made = subprocess.run([args.maker, "--quiet", path, map_path], capture_output=True, text=True)
            if made.returncode != 0:
                failures.append("%s: the maker failed: %s" % (path, made.stderr.strip()))
                continue
            extract = Extract(path)
            roads_seen, areas_seen = [], set()
            with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
                jobs = [pool.submit(check_level, args, colours, label_colours, extract, map_path, level, work,
                                    "%s-L%d" % (short, level)) for level in LEVELS]
                for job in jobs:
                    name, found, roads, areas = job.result()
                    failures.extend(found)
                    if roads:
                        roads_seen.append(name.rsplit("-L", 1)[1])
                    areas_seen |= areas
            print("%s: road ink checked at levels %s; fills and footways checked: %s" % (
                short, ",".join(roads_seen) or "none", ", ".join(sorted(areas_seen)) or "none"))
            # The extracts with car roads must have them checked at the street levels at least.
            if extract.roads and not {"0", "3", "6"} <= set(roads_seen):
                failures.append("%s: the car roads were not checked at the street levels" % short)
            if path == river_town and areas_seen != {"water", "forest"}:
                failures.append("%s: the relations' areas were not checked: %s" % (short, sorted(areas_seen)))
            if args.times:
                times[short] = [frame_times(args.tool, map_path, extract.centre, level, args.times, args.core)
                                for level in LEVELS]
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if times:
        names = list(times)
        print("level " + " ".join("%22s" % n for n in names))
        print("      " + " ".join("%22s" % "median / p95 ms" for n in names))
        for i, level in enumerate(LEVELS):
            print("%5d " % level + " ".join("%10.2f / %9.2f" % times[n][i] for n in names))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
