#!/usr/bin/python3
"""Writes a dense synthetic town as OSM XML, for the map frame benchmark.

The streets are the edges of a random geometric graph (networkx) over the town square,
about 20,000 of them in 13 highway classes, the main classes on the longer edges; 5,000
closed areas (buildings, parks, water, woods, land use) lie in the gaps, and 2,000 points
of interest. The same seed gives the same file.

    make_town_osm.py OUT.osm [--seed N] [--size-km K] [--centre LAT,LON]
"""

import argparse
import math
import random

import networkx

CLASSES = [  # (highway value, share of the streets)
    ("motorway", 0.01), ("trunk", 0.015), ("primary", 0.03), ("secondary", 0.05), ("tertiary", 0.07),
    ("unclassified", 0.08), ("residential", 0.38), ("service", 0.14), ("living_street", 0.04),
    ("track", 0.04), ("footway", 0.07), ("path", 0.04), ("cycleway", 0.035),
]
AREAS = [  # (tags, share, size in metres)
    ({"building": "yes"}, 0.70, (12, 40)), ({"leisure": "park"}, 0.08, (60, 220)),
    ({"natural": "water"}, 0.05, (50, 260)), ({"natural": "wood"}, 0.07, (80, 300)),
    ({"landuse": "industrial"}, 0.05, (60, 240)), ({"landuse": "grass"}, 0.05, (30, 120)),
]
POIS = [{"amenity": "fuel"}, {"amenity": "restaurant"}, {"amenity": "cafe"}, {"shop": "supermarket"},
        {"tourism": "hotel"}, {"amenity": "school"}]
R = 6378137.0


def weighted(rng, items):
    x = rng.random() * sum(w for _, w, *rest in items)
    for item in items:
        x -= item[1]
        if x <= 0:
            return item
    return items[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=45)
    parser.add_argument("--size-km", type=float, default=8.0)
    parser.add_argument("--centre", default="48.2,11.6")
    parser.add_argument("--streets", type=int, default=20000)
    parser.add_argument("--areas", type=int, default=5000)
    parser.add_argument("--pois", type=int, default=2000)
    args = parser.parse_args()
    lat0, lon0 = (float(v) for v in args.centre.split(","))
    size = args.size_km * 1000.0
    rng = random.Random(args.seed)

    def ll(x, y):
        return (lat0 + math.degrees((y - size / 2) / R),
                lon0 + math.degrees((x - size / 2) / (R * math.cos(math.radians(lat0)))))

    # Mean degree 5: n nodes make about 2.5 n edges.
    nodes = max(10, int(args.streets / 2.5))
    radius = math.sqrt(5.0 / (math.pi * nodes))
    graph = networkx.random_geometric_graph(nodes, radius, seed=args.seed)
    edges = sorted(graph.edges())[: args.streets]
    position = networkx.get_node_attributes(graph, "pos")

    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<osm version="0.6" generator="make_town_osm.py">']
    south, west = ll(0, 0)
    north, east = ll(size, size)
    lines.append('  <bounds minlat="%.7f" minlon="%.7f" maxlat="%.7f" maxlon="%.7f"/>' % (south, west, north, east))
    for n in range(nodes):
        lat, lon = ll(position[n][0] * size, position[n][1] * size)
        lines.append('  <node id="%d" version="1" lat="%.7f" lon="%.7f"/>' % (n + 1, lat, lon))
    next_node = nodes + 1
    ways = []
    # Longer edges take the main classes: sort the classes' draws by edge length.
    lengths = sorted(range(len(edges)), key=lambda i: -math.dist(position[edges[i][0]], position[edges[i][1]]))
    draws = sorted((weighted(rng, CLASSES)[0] for _ in edges), key=lambda c: [k for k, _ in CLASSES].index(c))
    kind_of = {}
    for rank, i in enumerate(lengths):
        kind_of[i] = draws[rank] if rng.random() < 0.7 else weighted(rng, CLASSES)[0]
    for i, (a, b) in enumerate(edges):
        tags = {"highway": kind_of[i], "name": "Street %d" % (i + 1)}
        if kind_of[i] in ("residential", "tertiary") and rng.random() < 0.08:
            tags["oneway"] = "yes"
        if kind_of[i] in ("primary", "secondary") and rng.random() < 0.03:
            tags["bridge"] = "yes"
            tags["layer"] = "1"
        ways.append(([a + 1, b + 1], tags))

    for k in range(args.areas):
        tags, _, (low, high) = weighted(rng, AREAS)
        cx, cy = rng.random() * size, rng.random() * size
        w, h = rng.uniform(low, high), rng.uniform(low, high)
        turn = rng.random() * math.pi
        refs = []
        corners = 4 if "building" in tags else rng.randint(5, 9)
        for c in range(corners):
            angle = turn + 2 * math.pi * c / corners
            reach = 0.5 if corners == 4 else rng.uniform(0.35, 0.5)
            x = cx + math.cos(angle) * w * reach
            y = cy + math.sin(angle) * h * reach
            lat, lon = ll(min(max(x, 0), size), min(max(y, 0), size))
            lines.append('  <node id="%d" version="1" lat="%.7f" lon="%.7f"/>' % (next_node, lat, lon))
            refs.append(next_node)
            next_node += 1
        refs.append(refs[0])
        ways.append((refs, dict(tags)))

    for k in range(args.pois):
        lat, lon = ll(rng.random() * size, rng.random() * size)
        tags = dict(POIS[k % len(POIS)], name="Place %d" % (k + 1))
        lines.append('  <node id="%d" version="1" lat="%.7f" lon="%.7f">' % (next_node, lat, lon))
        lines += ['    <tag k="%s" v="%s"/>' % kv for kv in tags.items()]
        lines.append("  </node>")
        next_node += 1

    for i, (refs, tags) in enumerate(ways):
        lines.append('  <way id="%d" version="1">' % (i + 1))
        lines += ['    <nd ref="%d"/>' % r for r in refs]
        lines += ['    <tag k="%s" v="%s"/>' % kv for kv in tags.items()]
        lines.append("  </way>")
    lines.append("</osm>")
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
