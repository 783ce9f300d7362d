#!/usr/bin/python3
"""The named main road nearest to points of an OSM file, by shapely.

Usage: nearest_roads.py OSM COUNT

Main roads are the highway ways of the kinds the map writer gives a main-road type
(motorway to residential, service, living street). Points lie beside the ways' segments
(at fractions of their length), 10 to 70 m off to either side, taken in file order, every
road up to two points first, until COUNT points have an unambiguous answer: the nearest
named main road is at most 85 m away and every road of another name at least 8 m
farther; two points farther than 115 m from every main road (answer empty) close the
list. Distances are metres on a local equirectangular plane around the data's centre.
Prints one line per point: latitude, longitude and the road's name, separated by tabs.
"""

import math
import sys
import xml.etree.ElementTree as ET

from shapely.geometry import LineString, Point

MAIN = {"motorway", "trunk", "primary", "secondary", "tertiary", "unclassified", "residential", "service",
        "living_street"}
EARTH = 6378137.0


def main():
    root = ET.parse(sys.argv[1]).getroot()
    count = int(sys.argv[2])
    nodes = {n.get("id"): (float(n.get("lat")), float(n.get("lon"))) for n in root.iter("node")}
    lat0 = sum(v[0] for v in nodes.values()) / len(nodes)
    lon0 = sum(v[1] for v in nodes.values()) / len(nodes)
    scale = math.pi * EARTH / 180.0
    cosine = math.cos(math.radians(lat0))

    def plane(lat, lon):
        return ((lon - lon0) * scale * cosine, (lat - lat0) * scale)

    def degrees(x, y):
        return (lat0 + y / scale, lon0 + x / (scale * cosine))

    roads = []
    for way in root.iter("way"):
        tags = {t.get("k"): t.get("v") for t in way.iter("tag")}
        if tags.get("highway") not in MAIN:
            continue
        refs = [nd.get("ref") for nd in way.iter("nd") if nd.get("ref") in nodes]
        if len(refs) < 2:
            continue
        roads.append((tags.get("name", ""), LineString([plane(*nodes[r]) for r in refs])))

    def answer(x, y):
        point = Point(x, y)
        ranked = sorted((line.distance(point), name) for name, line in roads if name)
        nearest_any = min(line.distance(point) for _, line in roads)
        return ranked, nearest_any

    out = []
    offsets = [10, -25, 40, -55, 70, -15, 30]
    k = 0
    # At most two points a road in a first round, so that every road is asked about.
    for limit in (2, 1000):
        for name, line in roads:
            taken = sum(1 for p in out if p[3] is line)
            coords = list(line.coords)
            for (ax, ay), (bx, by) in zip(coords, coords[1:]):
                for fraction in (0.4, 0.6, 0.2, 0.8, 0.3, 0.7, 0.1, 0.9):
                    if len(out) >= count or taken >= limit:
                        break
                    length = math.hypot(bx - ax, by - ay)
                    if length < 1:
                        continue
                    off = offsets[k % len(offsets)]
                    k += 1
                    x = ax + (bx - ax) * fraction - (by - ay) / length * off
                    y = ay + (by - ay) * fraction + (bx - ax) / length * off
                    if any(abs(x - p[0]) < 1 and abs(y - p[1]) < 1 for p in out):
                        continue
                    ranked, _ = answer(x, y)
                    if not ranked or ranked[0][0] > 85:
                        continue
                    others = [d for d, n in ranked if n != ranked[0][1]]
                    if others and others[0] - ranked[0][0] < 8:
                        continue
                    out.append((x, y, ranked[0][1], line))
                    taken += 1
    # Two points well away from every road.
    xs = [c[0] for _, l in roads for c in l.coords]
    ys = [c[1] for _, l in roads for c in l.coords]
    for x, y in ((min(xs) - 400, min(ys) - 400), (max(xs) + 400, max(ys) + 400)):
        _, nearest = answer(x, y)
        if nearest > 115:
            out.append((x, y, "", None))
    for x, y, name, _ in out:
        lat, lon = degrees(x, y)
        print("%.8f\t%.8f\t%s" % (lat, lon, name))


if __name__ == "__main__":
    main()
