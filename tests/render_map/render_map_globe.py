#!/usr/bin/env python3
"""The render tool's globe and sky frames: at the globe levels the space outside the globe
is black, the rim lies between 0.99 and 1.05 of the globe's radius and the globe itself is
left as the map drew it (drawn without labels: the town's name stands at its centre); a globe
that covers the frame gets neither. Exits 77 (skipped)
without Pillow."""

import argparse
import math
import os
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    sys.exit(77)

CENTRE = "48.2,11.6"
RIM = (131, 168, 201)


def render(tool, map_path, out_dir, level, size):
    png = os.path.join(out_dir, "globe-%d-%s.png" % (level, size))
    result = subprocess.run([tool, map_path, "--centre", CENTRE, "--level", str(level), "--size", size,
                             "--out", png, "--view-info", "--no-labels"], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("render tool failed at level %d: %s" % (level, result.stderr))
    info = dict((w[0], w[1:]) for w in (line.split() for line in result.stdout.splitlines()) if w)
    return Image.open(png).convert("RGB"), float(info["globe_radius"][0]), tuple(map(int, info["centre_pixel"]))


def check(image, radius, centre, label, failures):
    width, height = image.size
    cx, cy = centre
    pixels = image.load()
    ground = pixels[cx, cy]
    covered = math.hypot(max(cx, width - cx), max(cy, height - cy)) <= radius
    rim_seen = 0
    for y in range(0, height, 5):
        for x in range(0, width, 5):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            p = pixels[x, y]
            if covered or d < 0.99 * radius - 2:
                if p != ground:
                    failures.append("%s: %s at %d,%d inside the globe" % (label, p, x, y))
                    return
            elif d > 1.05 * radius + 2:
                if p != (0, 0, 0):
                    failures.append("%s: %s at %d,%d in space" % (label, p, x, y))
                    return
            elif abs(d - radius) < 1.5 and max(abs(a - b) for a, b in zip(p, RIM)) < 40:
                rim_seen += 1
    if not covered and rim_seen == 0:
        failures.append("%s: no rim at the globe's radius %.1f" % (label, radius))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--osm", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        own = os.path.join(work, "town.qm2")
        subprocess.run([args.mapwriter, "osm", own, args.osm], check=True)
        # Level 23 covers a phone-sized frame; a larger frame shows its rim.
        for level, size in ((21, "480x800"), (23, "480x800"), (23, "2800x2800"), (27, "480x800"), (28, "480x800")):
            image, radius, centre = render(args.tool, own, work, level, size)
            check(image, radius, centre, "level %d at %s" % (level, size), failures)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
