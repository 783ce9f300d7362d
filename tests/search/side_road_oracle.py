#!/usr/bin/env python3
"""The shortest way over side roads to a point, with networkx and shapely.

Reads from stdin, in map units:
  cos C            the Q15 cosine of the latitude
  point X Y        the object's point
  start N OFFSET   the node the expansion starts from and the metres driven before it
  node N X Y
  road ID FROM TO LENGTH x0 y0 x1 y1 ...   a road element driven from FROM to TO
  end              closes one case; the next one starts afresh
For each case prints the shortest total in metres (driven distance, distance along the road to the
point's projection and the perpendicular), or -1: roads are driven while less than 300 m
lie behind, a road is followed only up to 300 m, and it must pass within 100 m.
"""
import math
import sys

import networkx
from shapely.geometry import LineString, Point
from shapely.ops import substring

METRES_PER_UNIT = math.pi * 6378137.0 / 2**30
REACH = 300.0
NEAR = 100.0


def main():
    case = []
    for line in sys.stdin:
        if line.strip() == "end":
            solve(case)
            case = []
        else:
            case.append(line)


def solve(lines):
    scale_x = METRES_PER_UNIT
    graph = networkx.Graph()
    roads = []
    for line in lines:
        w = line.split()
        if not w:
            continue
        if w[0] == "cos":
            scale_x = METRES_PER_UNIT * int(w[1]) / 32768.0
        elif w[0] == "point":
            point = (int(w[1]), int(w[2]))
        elif w[0] == "start":
            start, offset = int(w[1]), int(w[2])
        elif w[0] == "road":
            v = [int(x) for x in w[1:]]
            rid, a, b, length, coords = v[0], v[1], v[2], v[3], v[4:]
            shape = [(coords[i] * scale_x, coords[i + 1] * METRES_PER_UNIT) for i in range(0, len(coords), 2)]
            roads.append((rid, a, b, length, LineString(shape)))
            if not graph.has_edge(a, b) or graph[a][b]["weight"] > length:
                graph.add_edge(a, b, weight=length)
    p = Point(point[0] * scale_x, point[1] * METRES_PER_UNIT)
    driven = networkx.single_source_dijkstra_path_length(graph, start, weight="weight")
    best = None
    for rid, a, b, length, shape in roads:
        if a not in driven or driven[a] >= REACH:
            continue
        d = driven[a] + offset
        if d >= REACH:
            continue
        if d + length >= REACH:
            shape = substring(shape, 0, REACH - d)
        perpendicular = shape.distance(p)
        if perpendicular >= NEAR:
            continue
        total = d + shape.project(p) + perpendicular
        best = total if best is None else min(best, total)
    print("%.3f" % (-1 if best is None else best), flush=True)


if __name__ == "__main__":
    main()
