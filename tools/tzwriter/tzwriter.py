#!/usr/bin/env python3
"""Writes a "timezones.tz" time-zone database from a GeoJSON FeatureCollection.

Each feature is one zone, in file order: properties "tzid" (a name of the system's tz
database), geometry a Polygon or MultiPolygon in degrees (first ring outer, the others
holes). Ring points are scaled to the file's 16-bit coordinates (x = longitude x 65534 / 360,
y = latitude x 131068 / 360, rounded). Runs of edges that two rings share become one border
record, used forward by the first ring and reversed by the other. Names, biases and
transition dates come from Python's zoneinfo for the given year:
  first name   the tzid (at most 32 UTF-16 units)
  second name  the zone's abbreviation in July
  biases       minus the UTC offset in minutes on 15 January and on 15 July
  dates        the first two offset changes of the year: u16 year, then month, day, hour,
               minute, second in UTC (all zero when there is none)

Usage: tzwriter.py INPUT.geojson OUTPUT.tz [YEAR]
"""

import datetime
import json
import struct
import sys
import zoneinfo

X_SCALE = 65534 / 360
Y_SCALE = 131068 / 360


def scaled(point):
    return (int(round(point[0] * X_SCALE)), int(round(point[1] * Y_SCALE)))


def ring_points(ring):
    points = [scaled(p) for p in ring]
    if len(points) > 1 and points[0] == points[-1]:
        points.pop()
    return points


def zone_rings(geometry):
    polygons = [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]
    rings = []
    for polygon in polygons:
        for index, ring in enumerate(polygon):
            rings.append(("o" if index == 0 else "i", ring_points(ring)))
    return rings


def split_into_parts(rings):
    """Each ring as a list of point runs, split where the set of rings using an edge changes."""
    users = {}
    for ring_id, (_, points) in enumerate(rings):
        n = len(points)
        for i in range(n):
            edge = frozenset((points[i], points[(i + 1) % n]))
            users.setdefault(edge, set()).add(ring_id)
    all_parts = []
    for ring_id, (_, points) in enumerate(rings):
        n = len(points)
        owners = [frozenset(users[frozenset((points[i], points[(i + 1) % n]))]) for i in range(n)]
        # Start the walk where the owners change, so that no run wraps around the start.
        start = 0
        for i in range(n):
            if owners[i] != owners[i - 1]:
                start = i
                break
        parts = []
        run = [points[start]]
        for k in range(n):
            i = (start + k) % n
            run.append(points[(i + 1) % n])
            last = k == n - 1
            if last or owners[(i + 1) % n] != owners[i]:
                parts.append(run)
                run = [points[(i + 1) % n]]
        all_parts.append(parts)
    return all_parts


def transitions(tz, year):
    changes = []
    moment = datetime.datetime(year, 1, 1, tzinfo=datetime.timezone.utc)
    end = datetime.datetime(year + 1, 1, 1, tzinfo=datetime.timezone.utc)
    offset = moment.astimezone(tz).utcoffset()
    while moment < end and len(changes) < 2:
        later = moment + datetime.timedelta(minutes=15)
        if later.astimezone(tz).utcoffset() != offset:
            offset = later.astimezone(tz).utcoffset()
            changes.append(later)
        moment = later
    dates = []
    for change in changes:
        dates.append(struct.pack("<H5B", change.year, change.month, change.day, change.hour, change.minute,
                                 change.second))
    while len(dates) < 2:
        dates.append(bytes(7))
    return dates


def name_field(text):
    units = text.encode("utf-16-le")[:64]
    return units + bytes(64 - len(units))


def write(features, year):
    zones = []
    for feature in features:
        rings = zone_rings(feature["geometry"])
        zones.append((feature["properties"]["tzid"], rings))
    # Borders: one record per run, shared by the rings that use it.
    flat_rings = [ring for _, rings in zones for ring in rings]
    parts = split_into_parts(flat_rings)
    borders = []
    border_index = {}
    ring_parts = []
    for runs in parts:
        entries = []
        for run in runs:
            key = tuple(run)
            if key in border_index:
                entries.append(("f", border_index[key]))
            elif tuple(reversed(run)) in border_index:
                entries.append(("r", border_index[tuple(reversed(run))]))
            else:
                border_index[key] = len(borders)
                borders.append(run)
                entries.append(("f", border_index[key]))
        ring_parts.append(entries)

    header_size = 12 + 4 * len(zones)
    zone_offsets = []
    offset = header_size
    for _, rings in zones:
        zone_offsets.append(offset)
        offset += 150 + 5 * len(rings)
    ring_offsets = []
    for entries in ring_parts:
        ring_offsets.append(offset)
        offset += 4 + 5 * len(entries)
    border_offsets = []
    for run in borders:
        border_offsets.append(offset)
        offset += 4 + 4 * len(run)

    out = bytearray(b"timezone")
    out += struct.pack("<I", len(zones))
    for zone_offset in zone_offsets:
        out += struct.pack("<I", zone_offset)
    ring_number = 0
    for tzid, rings in zones:
        tz = zoneinfo.ZoneInfo(tzid)
        january = datetime.datetime(year, 1, 15, tzinfo=tz)
        july = datetime.datetime(year, 7, 15, tzinfo=tz)
        out += name_field(tzid) + name_field(july.tzname() or "")
        out += struct.pack("<hh", -int(january.utcoffset().total_seconds() // 60),
                           -int(july.utcoffset().total_seconds() // 60))
        for date in transitions(tz, year):
            out += date
        out += struct.pack("<I", len(rings))
        for kind, _ in rings:
            out += struct.pack("<BI", ord(kind), ring_offsets[ring_number])
            ring_number += 1
    for entries in ring_parts:
        out += struct.pack("<I", len(entries))
        for direction, border in entries:
            out += struct.pack("<BI", ord(direction), border_offsets[border])
    for run in borders:
        out += struct.pack("<I", len(run))
        for x, y in run:
            out += struct.pack("<hh", x, y)
    assert len(out) == offset
    return bytes(out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        collection = json.load(f)
    year = int(sys.argv[3]) if len(sys.argv) > 3 else 2026
    data = write(collection["features"], year)
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
