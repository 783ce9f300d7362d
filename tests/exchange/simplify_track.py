#!/usr/bin/env python3
"""Writes a wavy GPX track and prints the map points shapely keeps of it.

The track's positions are read back as the program reads them: each coordinate as a
single-precision float, then floor(degrees * 5965232.355555556 + 0.5) map units. shapely's
simplify without topology preservation (Douglas-Peucker) runs on those points with the
program's tolerance of 804 map units.

Usage: simplify_track.py OUTPUT.gpx COUNT
Prints one "x y" line per kept point.
"""

import math
import struct
import sys

from shapely.geometry import LineString


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def map_units(degrees):
    return math.floor(single(degrees) * 5965232.355555556 + 0.5)


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    points = []
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="test">\n<trk><trkseg>\n')
        for i in range(count):
            lon = 10.0 + i * 1e-5
            lat = 1.5 + 0.0005 * math.sin(i / 47.0) + 0.00002 * math.sin(i * 1.7)
            out.write('<trkpt lat="%.7f" lon="%.7f"></trkpt>\n' % (lat, lon))
            points.append((map_units(float("%.7f" % lon)), map_units(float("%.7f" % lat))))
        out.write("</trkseg></trk>\n</gpx>\n")
    kept = LineString(points).simplify(804, preserve_topology=False)
    for x, y in kept.coords:
        print("%d %d" % (x, y))


if __name__ == "__main__":
    main()
