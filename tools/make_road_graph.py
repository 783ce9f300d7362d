#!/usr/bin/env python3
"""Writes seeded road networks as own maps (through the map writer) and edge lists.

  make_road_graph.py --mapwriter PATH --out STEM (--grid SIDE | --delaunay N) [--seed S]
      [--one-way F] [--tolls F] [--restricted-nodes F] [--restricted-links F] [--split K]

Writes STEM.txt (the map writer's network text), STEM.qm2 (the own map) and STEM.json (the
edge list: nodes with their points, roads with their ends, one-way flag, attributes and
length, and the forbidden turns as road pairs). Grids have equal steps; Delaunay networks
(python3-scipy) join random points. Attributes: speed class in bits 0-2, road class in bits
3-5, restricted access bit 6, toll bit 7.

With --split K the network is also cut into K component maps by vertical strips of equal
width: each road goes to the strip of its western end, and a node that roads of several
strips meet is a junction, a border node in each of their maps. Writes STEM.K.txt and
STEM.K.qm2 per map (nodes numbered in the order of their global ids), STEM.junctions
("junction MAP NODE MAP NODE ..." a line) and the maps' node lists in STEM.json ("maps").
"""
import argparse
import json
import math
import random
import subprocess
import sys

STEP = 100  # stored units between grid neighbours
METRES_PER_UNIT = 2.39  # a stored unit at precision 24, near the equator


def grid(side, rng):
    points = [(x * STEP, y * STEP) for y in range(side) for x in range(side)]
    edges = []
    for y in range(side):
        for x in range(side):
            v = y * side + x
            if x + 1 < side:
                edges.append((v, v + 1))
            if y + 1 < side:
                edges.append((v, v + side))
    return points, edges


def delaunay(n, rng):
    from scipy.spatial import Delaunay  # python3-scipy
    extent = int(math.sqrt(n) * STEP)
    seen = set()
    points = []
    while len(points) < n:
        p = (rng.randrange(extent), rng.randrange(extent))
        if p not in seen:
            seen.add(p)
            points.append(p)
    edges = set()
    for a, b, c in Delaunay(points).simplices:
        for u, v in ((a, b), (b, c), (c, a)):
            edges.add((min(u, v), max(u, v)))
    return points, sorted((int(u), int(v)) for u, v in edges)


def build(args):
    rng = random.Random(args.seed)
    points, pairs = grid(args.grid, rng) if args.grid else delaunay(args.delaunay, rng)
    roads = []
    for u, v in pairs:
        (x1, y1), (x2, y2) = points[u], points[v]
        length = max(1, round(math.hypot(x2 - x1, y2 - y1) * METRES_PER_UNIT))
        speed = rng.randrange(8)
        road_class = rng.randrange(8)
        attributes = speed | road_class << 3
        if rng.random() < args.tolls:
            attributes |= 0x80
        if rng.random() < args.restricted_links:
            attributes |= 0x40
        one_way = rng.random() < args.one_way
        if one_way and rng.random() < 0.5:
            u, v = v, u
        roads.append({"from": u, "to": v, "oneWay": one_way, "attributes": attributes, "length": length})
    # Forbidden turns at a share of the nodes: one arriving road direction onto one leaving.
    arriving = [[] for _ in points]
    leaving = [[] for _ in points]
    for r, road in enumerate(roads):
        arriving[road["to"]].append((r, 1))
        leaving[road["from"]].append((r, 1))
        if not road["oneWay"]:
            arriving[road["from"]].append((r, 0))
            leaving[road["to"]].append((r, 0))
    turns = []
    for v in range(len(points)):
        if arriving[v] and leaving[v] and rng.random() < args.restricted_nodes:
            a = rng.choice(arriving[v])
            b = rng.choice(leaving[v])
            turns.append({"node": v, "in": list(a), "out": list(b)})
    return points, roads, turns


def split(points, roads, count):
    """Per map the global ids of its nodes and its roads; the junctions as lists of
    (map, local id)."""
    extent = max(x for x, _ in points) + 1
    strip = lambda x: min(count - 1, x * count // extent)
    members = [set() for _ in range(count)]
    per_map = [[] for _ in range(count)]
    for r in roads:
        k = strip(min(points[r["from"]][0], points[r["to"]][0]))
        per_map[k].append(r)
        members[k].update((r["from"], r["to"]))
    nodes = [sorted(m) for m in members]
    local = [{g: i for i, g in enumerate(n)} for n in nodes]
    junctions = []
    for g in range(len(points)):
        holders = [k for k in range(count) if g in local[k]]
        if len(holders) > 1:
            junctions.append([(k, local[k][g]) for k in holders])
    return nodes, local, per_map, junctions


def write_split(args, points, roads):
    nodes, local, per_map, junctions = split(points, roads, args.split)
    borders = [set() for _ in range(args.split)]
    for j in junctions:
        for k, v in j:
            borders[k].add(v)
    for k in range(args.split):
        stem = "%s.%d" % (args.out, k)
        with open(stem + ".txt", "w") as out:
            for g in nodes[k]:
                out.write("node %d %d\n" % points[g])
            for r in per_map[k]:
                out.write("road %d %d %d %d %d\n" % (local[k][r["from"]], local[k][r["to"]], int(r["oneWay"]),
                                                     r["attributes"], r["length"]))
            for v in sorted(borders[k]):
                out.write("border %d\n" % v)
        subprocess.run([args.mapwriter, "network", stem + ".qm2", stem + ".txt"], check=True)
    with open(args.out + ".junctions", "w") as out:
        for j in junctions:
            out.write("junction %s\n" % " ".join("%d %d" % e for e in j))
    return nodes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--out", required=True)
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--grid", type=int)
    kind.add_argument("--delaunay", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--one-way", type=float, default=0.0)
    parser.add_argument("--tolls", type=float, default=0.0)
    parser.add_argument("--restricted-nodes", type=float, default=0.0)
    parser.add_argument("--restricted-links", type=float, default=0.0)
    parser.add_argument("--split", type=int, default=0)
    args = parser.parse_args()
    points, roads, turns = build(args)
    with open(args.out + ".txt", "w") as out:
        out.write("# %s\n" % " ".join(sys.argv[1:]))
        for x, y in points:
            out.write("node %d %d\n" % (x, y))
        for r in roads:
            out.write("road %d %d %d %d %d\n" % (r["from"], r["to"], int(r["oneWay"]), r["attributes"], r["length"]))
        for t in turns:
            out.write("turn %d %d %d %d %d\n" % (t["node"], t["in"][0], t["in"][1], t["out"][0], t["out"][1]))
    subprocess.run([args.mapwriter, "network", args.out + ".qm2", args.out + ".txt"], check=True)
    maps = write_split(args, points, roads) if args.split > 1 else []
    with open(args.out + ".json", "w") as out:
        json.dump({"nodes": [list(p) for p in points], "roads": roads, "turns": turns, "maps": maps}, out)


if __name__ == "__main__":
    main()
