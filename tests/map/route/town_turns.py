#!/usr/bin/env python3
"""Writes a generated town of streets as OSM XML and the turn angles of routes through it.

    town_turns.py OUT.osm OUT.txt [--seed N] [--routes N]

The town is a tree of straight streets (each a way of two nodes, 150 to 400 m long) that
branch at every inner junction, so the route between two dead ends is the one path between
them. Nodes lie on the grid the map stores (precision 24), so the map holds the file's
geometry exactly. The turns are computed from the coordinates written to the file: the course of each
street in a local plane (longitude scaled by the cosine of the mean latitude), the angle the
difference of the outgoing and the arriving course in (-180, 180], negative to the left.

OUT.txt holds one block per route:
    route FROM_X FROM_Y TO_X TO_Y          (points a tenth of the way into the end streets)
    turn X Y ANGLE                          (per inner junction of the path, in driving order)
with positions in map units (2^30 to 180 degrees).
"""
import argparse
import math
import random

CENTRE = (48.137, 11.575)
METRES_PER_DEGREE = 111319.49


def map_units(degrees):
    return round(degrees * 1073741824.0 / 180.0)


def on_grid(degrees):
    """The nearest coordinate that the map stores exactly: whole steps of precision 24."""
    step = 128 * 180.0 / 1073741824.0
    return round(degrees / step) * step


def course(a, b):
    """Degrees clockwise from north from a to b, both (lat, lon)."""
    c = math.cos(math.radians((a[0] + b[0]) / 2))
    return math.degrees(math.atan2((b[1] - a[1]) * c, b[0] - a[0]))


def normalised(angle):
    while angle <= -180:
        angle += 360
    while angle > 180:
        angle -= 360
    return angle


def build(rng, count):
    """Nodes as (lat, lon) rounded as written, and the tree's edges parent -> child."""
    nodes = [(on_grid(CENTRE[0]), on_grid(CENTRE[1]))]
    heading = {0: rng.uniform(0, 360)}
    edges = []
    frontier = [0]
    while frontier and len(nodes) < count:
        parent = frontier.pop(0)
        # Branches off the arriving course: one near straight on, the others between 40 and
        # 140 degrees to either side, so no two leave closer than 40 degrees to each other.
        offsets = rng.sample([rng.uniform(-12, 12), rng.uniform(45, 130), rng.uniform(-130, -45)], 2 if parent else 3)
        for offset in offsets:
            h = heading[parent] + offset
            length = rng.uniform(150, 400)
            lat = nodes[parent][0] + length * math.cos(math.radians(h)) / METRES_PER_DEGREE
            lon = nodes[parent][1] + length * math.sin(math.radians(h)) / (
                METRES_PER_DEGREE * math.cos(math.radians(nodes[parent][0])))
            child = len(nodes)
            nodes.append((on_grid(lat), on_grid(lon)))
            heading[child] = h
            edges.append((parent, child))
            frontier.append(child)
    return nodes, edges


def write_osm(path, nodes, edges):
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6">\n')
        for i, (lat, lon) in enumerate(nodes):
            f.write('  <node id="%d" lat="%.10f" lon="%.10f"/>\n' % (i + 1, lat, lon))
        for k, (a, b) in enumerate(edges):
            f.write('  <way id="%d"><nd ref="%d"/><nd ref="%d"/><tag k="highway" v="residential"/>'
                    '<tag k="name" v="Street %d"/></way>\n' % (1000 + k, a + 1, b + 1, k))
        f.write("</osm>\n")


def path_between(parents, a, b):
    up_a, up_b = [a], [b]
    while parents.get(up_a[-1]) is not None:
        up_a.append(parents[up_a[-1]])
    while parents.get(up_b[-1]) is not None:
        up_b.append(parents[up_b[-1]])
    common = set(up_a) & set(up_b)
    head = [v for v in up_a if v not in common]
    top = next(v for v in up_a if v in common)
    tail = [v for v in up_b if v not in common]
    return head + [top] + tail[::-1]


def point_into(nodes, a, b, share):
    lat = nodes[a][0] + (nodes[b][0] - nodes[a][0]) * share
    lon = nodes[a][1] + (nodes[b][1] - nodes[a][1]) * share
    return map_units(lon), map_units(lat)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("osm")
    parser.add_argument("turns")
    parser.add_argument("--seed", type=int, default=211)
    parser.add_argument("--routes", type=int, default=40)
    parser.add_argument("--nodes", type=int, default=120)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    nodes, edges = build(rng, args.nodes)
    write_osm(args.osm, nodes, edges)
    parents = {0: None}
    degree = [0] * len(nodes)
    for a, b in edges:
        parents[b] = a
        degree[a] += 1
        degree[b] += 1
    leaves = [v for v in range(len(nodes)) if degree[v] == 1]
    with open(args.turns, "w") as out:
        for _ in range(args.routes):
            a, b = rng.sample(leaves, 2)
            path = path_between(parents, a, b)
            if len(path) < 3:
                continue
            fx, fy = point_into(nodes, path[0], path[1], 0.1)
            tx, ty = point_into(nodes, path[-1], path[-2], 0.1)
            out.write("route %d %d %d %d\n" % (fx, fy, tx, ty))
            for p, v, n in zip(path, path[1:], path[2:]):
                angle = normalised(course(nodes[v], nodes[n]) - course(nodes[p], nodes[v]))
                out.write("turn %d %d %.3f\n" % (map_units(nodes[v][1]), map_units(nodes[v][0]), angle))


if __name__ == "__main__":
    main()
