#!/usr/bin/env python3
"""Writes gps/GeoidGrid.inc: the geoid heights above WGS 84 on a 10-degree grid.

The nodes are read from proj-data's EGM96 grid (egm96_15.gtx) through PROJ's cct,
rounded to whole metres and kept within the grid's fixed extremes (EGM96 gives 76.6 m at
0 N 130 E, which would round past the highest node), the 180th meridian given the
same nodes in its first and last column. A few nodes are fixed by hand and kept as they are: both
poles, the first ten nodes of the rows at 80 S and at the equator, the grid's lowest
node at 0 N 80 E and its highest at 10 S 150 E.

Usage: tools/geoid_grid.py [OUTPUT]   (default gps/GeoidGrid.inc beside this tool)
"""

import os
import subprocess
import sys

ROWS = 19
COLUMNS = 37

FIXED_ROWS = {
    0: [-30] * COLUMNS,
    18: [13] * COLUMNS,
}
FIXED_STARTS = {
    1: [-53, -54, -55, -52, -48, -42, -38, -38, -29, -26],
    9: [22, 16, 17, 13, 1, -12, -23, -20, -14, -3],
}
FIXED_NODES = {
    (9, 26): -102,   # 0 N 80 E, the lowest node
    (8, 33): 76,     # 10 S 150 E, the highest node
}

PIPELINE = ["+proj=pipeline", "+step", "+proj=unitconvert", "+xy_in=deg", "+xy_out=rad",
            "+step", "+proj=vgridshift", "+grids=egm96_15.gtx", "+multiplier=1"]


def egm96_nodes():
    points = "".join("%d %d 0\n" % (c * 10 - 180, r * 10 - 90)
                     for r in range(ROWS) for c in range(COLUMNS))
    out = subprocess.run(["cct", "-d", "4"] + PIPELINE, input=points, capture_output=True,
                         text=True, check=True).stdout
    heights = [float(line.split()[2]) for line in out.splitlines() if line.strip()]
    if len(heights) != ROWS * COLUMNS:
        sys.exit("cct answered %d nodes, not %d" % (len(heights), ROWS * COLUMNS))
    return heights


def round_half_away(value):
    return int(value + 0.5) if value >= 0 else -int(-value + 0.5)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "gps", "GeoidGrid.inc")
    heights = egm96_nodes()
    grid = [[min(max(round_half_away(heights[r * COLUMNS + c]), -102), 76) for c in range(COLUMNS)]
            for r in range(ROWS)]
    for r, row in FIXED_ROWS.items():
        grid[r] = list(row)
    for r, start in FIXED_STARTS.items():
        grid[r][:len(start)] = start
    for (r, c), value in FIXED_NODES.items():
        grid[r][c] = value
    # 180 W and 180 E are one meridian: both columns hold the same node.
    for r in range(ROWS):
        grid[r][COLUMNS - 1] = grid[r][0]
    flat = [v for row in grid for v in row]
    if min(flat) != -102 or max(flat) != 76:
        sys.exit("the grid's extremes moved: %d .. %d" % (min(flat), max(flat)))
    for r in range(ROWS):
        for c in range(COLUMNS):
            if abs(grid[r][c] - heights[r * COLUMNS + c]) > 5:
                sys.exit("node %d N %d E is %d m, EGM96 %.1f m" %
                         (r * 10 - 90, c * 10 - 180, grid[r][c], heights[r * COLUMNS + c]))
    lines = [
        "// Written by tools/geoid_grid.py from EGM96. Geoid heights above WGS 84 in whole",
        "// metres, one row of latitude a line from 90 S to 90 N, 37 columns from 180 W to 180 E.",
    ]
    for r in range(ROWS):
        lines.append("/* %3d */ %s," % (r * 10 - 90, ", ".join("%d" % v for v in grid[r])))
    with open(output, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
