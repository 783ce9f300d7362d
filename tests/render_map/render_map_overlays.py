"""The render tool's overlays over our own map of tests/fixtures/osm/town.osm: a route with
two via points, a recent-track ring packed with struct and the position cursor, checked
on the PNG with Pillow against a frame of the same view without them.

The flags stand with their bottom-left corner on their points (start, two vias in one
colour, destination), the route line and the track appear in the skin's colours, and the
cursor covers the position.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("Pillow is missing")
    sys.exit(77)

UNITS_PER_DEGREE = 5965232.355555556
METRES_PER_UNIT = 20037508.0 / 2 ** 30
ROUTE_COLOUR = (0x8E, 0x44, 0xD8)
TRACK_COLOUR = (0xD8, 0x40, 0x8E)
FLAG = 24


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--osm", required=True)
    return parser.parse_args()


def units(degrees):
    return int(round(degrees * UNITS_PER_DEGREE))


def osm_centre(path):
    lats, lons = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "<node" in line and 'lat="' in line:
                lats.append(float(line.split('lat="')[1].split('"')[0]))
                lons.append(float(line.split('lon="')[1].split('"')[0]))
    return (min(lats) + max(lats)) / 2, (min(lons) + max(lons)) / 2


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(command), done.stdout, done.stderr))
    return done.stdout


class Projection:
    """Pixels of map points from the tool's --view-info (flat view, north up)."""

    def __init__(self, info, latitude):
        words = dict((line.split()[0], line.split()[1:]) for line in info.splitlines() if line)
        self.mpp = float(words["metres_per_pixel"][0])
        self.cx, self.cy = (int(v) for v in words["centre_pixel"])
        self.ux, self.uy = (int(v) for v in words["centre_units"])
        self.cos = math.cos(math.radians(latitude))

    def pixel(self, lat, lon):
        x = self.cx + (units(lon) - self.ux) * self.cos * METRES_PER_UNIT / self.mpp
        y = self.cy - (units(lat) - self.uy) * METRES_PER_UNIT / self.mpp
        return int(round(x)), int(round(y))

    def degrees(self, px, py):
        lon = (self.ux + (px - self.cx) * self.mpp / METRES_PER_UNIT / self.cos) / UNITS_PER_DEGREE
        lat = (self.uy - (py - self.cy) * self.mpp / METRES_PER_UNIT) / UNITS_PER_DEGREE
        return lat, lon


def write_ring(path, points):
    """points: (lat, lon, starts_segment); doubled map units, not wrapped."""
    body = b"".join(struct.pack("<iI", units(lon) * 2, ((units(lat) * 2) & 0x7FFFFFFF) | (0x80000000 if mark else 0))
                    for lat, lon, mark in points)
    body += b"\0" * 8 * (10000 - len(points))
    with open(path, "wb") as f:
        f.write(struct.pack("<II", len(points), 0) + body)


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def main():
    args = parse_args()
    for program in (args.tool, args.mapwriter):
        if not os.path.exists(program):
            print("missing " + program)
            return 77
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        town = os.path.join(work, "town.qm2")
        run([args.mapwriter, "osm", town, args.osm])
        lat0, lon0 = osm_centre(args.osm)
        view = [town, "--centre", "%.7f,%.7f" % (lat0, lon0), "--zoom", "5"]
        projection = Projection(run([args.tool] + view + ["--view-info"]), lat0)

        # Start, two vias and the destination, well apart and inside the frame.
        places = [(90, 560), (200, 300), (330, 620), (400, 200)]
        route = [projection.degrees(x, y) for x, y in places]
        track = [projection.degrees(60 + i * 3, 120 + 40 * math.sin(i / 9.0)) + (i in (0, 60),) for i in range(120)]
        write_ring(os.path.join(work, "Tracks.bin"), track)
        position = projection.degrees(240, 420)

        plain, overlaid = os.path.join(work, "plain.png"), os.path.join(work, "overlaid.png")
        run([args.tool] + view + ["--out", plain])
        run([args.tool] + view + ["--out", overlaid,
                                  "--route", ";".join("%.7f,%.7f" % p for p in route),
                                  "--track", os.path.join(work, "Tracks.bin"),
                                  "--position", "%.7f,%.7f,45" % position])
        before = Image.open(plain).convert("RGB")
        after = Image.open(overlaid).convert("RGB")

        # Each flag's picture covers the square up and right of its point.
        centres = []
        for (lat, lon), name in zip(route, ["start", "via 1", "via 2", "destination"]):
            x, y = projection.pixel(lat, lon)
            centre = after.getpixel((x + FLAG // 2, y - FLAG // 2))
            check(centre != before.getpixel((x + FLAG // 2, y - FLAG // 2)), name + ": a flag above right of the point")
            check(after.getpixel((x + FLAG // 2, y + 6)) != centre, name + ": nothing of the flag below the point")
            check(after.getpixel((x - 6, y - FLAG // 2)) != centre, name + ": nothing of the flag left of the point")
            centres.append(centre)
        check(centres[1] == centres[2], "both vias carry the same flag")
        check(len({centres[0], centres[1], centres[3]}) == 3, "start, via and destination flags differ")

        # The route line between the first via and the second, and the track, in their colours.
        (ax, ay), (bx, by) = projection.pixel(*route[1]), projection.pixel(*route[2])
        mid = ((ax + bx) // 2, (ay + by) // 2)
        window = [after.getpixel((mid[0] + dx, mid[1] + dy)) for dx in range(-3, 4) for dy in range(-3, 4)]
        check(any(near(p, ROUTE_COLOUR) for p in window), "the route line runs between the vias")
        tx, ty = projection.pixel(track[30][0], track[30][1])
        window = [after.getpixel((tx + dx, ty + dy)) for dx in range(-3, 4) for dy in range(-3, 4)]
        check(any(near(p, TRACK_COLOUR) for p in window), "the track runs through its points")
        check(not any(near(before.getpixel((tx + dx, ty + dy)), TRACK_COLOUR) for dx in range(-3, 4)
                      for dy in range(-3, 4)), "no track colour without the ring")

        # The cursor covers the position.
        px, py = projection.pixel(*position)
        check(after.getpixel((px, py)) != before.getpixel((px, py)), "the cursor is drawn at the position")

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
