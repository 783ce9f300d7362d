#!/usr/bin/env python3
"""Distances along a route line and from points to rectangles, measured with shapely.

Reads from stdin, in map units:
  cos C                      the Q15 cosine of the route's latitude
  route x0 y0 x1 y1 ...      the route line from its reference point on
  along x y                  prints the distance along the route to the point's projection
  rect px py minX minY maxX maxY   prints the distance from the point to the rectangle
Every distance is printed in metres, one a line, in the order asked.
"""
import math
import sys

from shapely.geometry import LineString, Point, box

METRES_PER_UNIT = math.pi * 6378137.0 / 2**30


def main():
    scale_x = METRES_PER_UNIT
    route = None
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "cos":
            scale_x = METRES_PER_UNIT * int(words[1]) / 32768.0
            continue
        values = [int(w) for w in words[1:]]

        def ground(x, y):
            return (x * scale_x, y * METRES_PER_UNIT)

        if words[0] == "route":
            route = LineString([ground(values[i], values[i + 1]) for i in range(0, len(values), 2)])
        elif words[0] == "along":
            out.append(route.project(Point(ground(*values))))
        elif words[0] == "rect":
            px, py, x0, y0, x1, y1 = values
            out.append(Point(ground(px, py)).distance(box(*ground(x0, y0), *ground(x1, y1))))
    print("\n".join("%.3f" % d for d in out))


if __name__ == "__main__":
    main()
