#!/usr/bin/env python3
"""Distances along a route to objects near it, with shapely and networkx.

Reads from stdin, in map units:
  cos C               the Q15 cosine of the latitude
  a X Y / b X Y       the route's reference point and its end
  node N X Y
  road ID FROM TO LENGTH x0 y0 x1 y1 ...   a road element driven from FROM to TO
  route ID ...        the route's elements in driving order
  poi K X Y           an object's point
  access nearest      an object is reached over a road only when it is the road nearest to it
                      (either direction); objects whose two nearest roads lie within 5 m of
                      each other print -2
Prints "K D" for every object: D the metres from A along the route to the object, or -1 when
it is out of reach. An object within 100 m of a route element is measured along that element
(from A's projection on the first one, up to 300 m past B on the last) plus the perpendicular;
else, within 400 m, over side roads from the element's end: roads driven while less than
300 m lie behind, followed up to 300 m, passing within 100 m of the object. The first route
element that measures an object gives its distance.
"""
import math
import sys

import networkx
from shapely.geometry import LineString, Point
from shapely.ops import substring

METRES_PER_UNIT = math.pi * 6378137.0 / 2**30
REACH = 300.0
NEAR = 100.0
RADIUS = 400.0


def main():
    scale_x = METRES_PER_UNIT
    nodes, roads, route, pois = {}, {}, [], []
    nearest_only = False
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "cos":
            scale_x = METRES_PER_UNIT * int(w[1]) / 32768.0
        elif w[0] in ("a", "b"):
            globals()[w[0].upper()] = (int(w[1]), int(w[2]))
        elif w[0] == "node":
            nodes[int(w[1])] = (int(w[2]), int(w[3]))
        elif w[0] == "road":
            v = [int(x) for x in w[1:]]
            roads[v[0]] = (v[1], v[2], v[3], [(v[i], v[i + 1]) for i in range(4, len(v), 2)])
        elif w[0] == "route":
            route = [int(x) for x in w[1:]]
        elif w[0] == "access":
            nearest_only = w[1] == "nearest"
        elif w[0] == "poi":
            pois.append((int(w[1]), (int(w[2]), int(w[3]))))

    def m(p):
        return (p[0] * scale_x, p[1] * METRES_PER_UNIT)

    def dist(p, q):
        return math.hypot((p[0] - q[0]) * scale_x, (p[1] - q[1]) * METRES_PER_UNIT)

    graph = networkx.DiGraph()
    for rid, (a, b, length, shape) in roads.items():
        if not graph.has_edge(a, b) or graph[a][b]["weight"] > length:
            graph.add_edge(a, b, weight=length)
    lines = {rid: LineString([m(p) for p in shape]) for rid, (a, b, length, shape) in roads.items()}
    driven_from = {}

    access = {"pairs": None}

    def reached_over(rid):
        pairs = access["pairs"]
        if pairs is None:
            return True
        a, b = roads[rid][0], roads[rid][1]
        return (min(a, b), max(a, b)) in pairs

    def nearest_pairs(p):
        by_pair = {}
        for rid, (a, b, length, shape) in roads.items():
            key = (min(a, b), max(a, b))
            d = lines[rid].distance(p)
            by_pair[key] = min(by_pair.get(key, d), d)
        ranked = sorted(by_pair.items(), key=lambda kv: kv[1])
        if len(ranked) > 1 and ranked[1][1] - ranked[0][1] < 5.0:
            return None
        return {ranked[0][0]}

    def side_road(start, offset, p):
        if start not in driven_from:
            driven_from[start] = networkx.single_source_dijkstra_path_length(graph, start, weight="weight")
        driven = driven_from[start]
        best = None
        for rid, (a, b, length, shape) in roads.items():
            if a not in driven or driven[a] >= REACH:
                continue
            d = driven[a] + offset
            if d >= REACH:
                continue
            line = lines[rid]
            if d + length >= REACH:
                line = substring(line, 0, REACH - d)
            perpendicular = line.distance(p)
            if perpendicular >= NEAR or not reached_over(rid):
                continue
            total = d + line.project(p) + perpendicular
            best = total if best is None else min(best, total)
        return None if best is None else int(best)

    def nearest_piece(shape, q):
        pieces = [LineString([m(shape[i]), m(shape[i + 1])]).distance(Point(m(q))) for i in range(len(shape) - 1)]
        return pieces.index(min(pieces))

    def to_units(xy):
        return (xy[0] / scale_x, xy[1] / METRES_PER_UNIT)

    starts, total = [], 0
    for i, rid in enumerate(route):
        a, b, length, shape = roads[rid]
        starts.append(total)
        total += math.floor(dist(A, nodes[b])) if i == 0 else length

    def measure(q):
        p = Point(m(q))
        last = len(route) - 1
        for i, rid in enumerate(route):
            a, b, length, shape = roads[rid]
            mid = (int(shape[0][0] / 2) + int(shape[-1][0] / 2), int(shape[0][1] / 2) + int(shape[-1][1] / 2))
            if dist(q, mid) > length * 0.5 + RADIUS:
                continue
            overhang = 0.0
            line_start = shape[0]
            if i == 0:
                k = nearest_piece(shape, A)
                seg = LineString([m(shape[k]), m(shape[k + 1])])
                line_start = to_units(seg.interpolate(seg.project(Point(m(A)))).coords[0])
                line = [A] + shape[k + 1:]
            elif i == last:
                k = nearest_piece(shape, B)
                seg = LineString([m(shape[k]), m(shape[k + 1])])
                at = to_units(seg.interpolate(seg.project(Point(m(B)))).coords[0])
                line = shape[: k + 1] + [at]
                for q2 in shape[k + 1:]:
                    step = dist(at, q2)
                    if overhang + step >= REACH:
                        break
                    overhang += step
                    line.append(q2)
                    at = q2
            else:
                line = shape
            ls = LineString([m(x) for x in line])
            on_route = ls.interpolate(ls.project(p))
            perpendicular = math.floor(p.distance(on_route))
            if perpendicular <= NEAR and reached_over(rid):
                along = math.floor(Point(m(line_start)).distance(on_route))
                return starts[i] + along + perpendicular
            if perpendicular > RADIUS:
                continue
            if overhang < REACH:
                side = side_road(b, math.floor(overhang), p)
                if side is not None:
                    rest = dist(line_start, shape[-1]) if i == 0 else length
                    d = starts[i] + side + math.floor(rest)
                    if i == last and i != 0:
                        d -= math.floor(overhang)
                    return max(0, d)
        return -1

    for k, q in pois:
        if nearest_only:
            pairs = nearest_pairs(Point(m(q)))
            if pairs is None:
                print(k, -2)
                continue
            access["pairs"] = pairs
        print(k, measure(q))


if __name__ == "__main__":
    main()
