#!/usr/bin/python3
"""Headless runs of the program that record a replayed drive: the host plays an NMEA file
made by gpsbabel from a GPX drive that we write, with RecordTrack on, once with GPX and
once with MapSource track files. The GPX recording is read by gpsbabel and must give the
drive's points, times and elevations; the MapSource one is read by our own python reader
of the format. The recent-track ring "Tracks.bin" must hold the drive's points too. The
GPX run's receiver gives a geoid separation of its own in every GGA sentence (gpsbabel
writes 0.0): the recorded elevations are still the heights above sea level that GGA gives.
Exit 77 (skipped) without gpsbabel.
"""

import argparse
import glob
import math
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
from host_runs import run  # noqa: E402

POINTS = 40


GEOID_SEPARATION = "47.5"


def with_geoid_separation(source, target, separation):
    """The NMEA file with every GGA sentence's geoid separation (field 11) set, checksums redone."""
    with open(source, encoding="ascii") as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        body, star, _ = line.partition("*")
        fields = body.split(",")
        if star and fields[0].endswith("GGA") and len(fields) > 11:
            fields[11] = separation
            body = ",".join(fields)
            checksum = 0
            for c in body[1:]:
                checksum ^= ord(c)
            line = "%s*%02X" % (body, checksum)
        out.append(line)
    with open(target, "w", encoding="ascii") as f:
        f.write("\r\n".join(out) + "\r\n")


def store(root):
    found = glob.glob(os.path.join(root, "Applications", "Data", "*", "Data", "IsolatedStore"))
    return found[0] if found else None


def settings_path(root):
    found = glob.glob(os.path.join(store(root), "Software", "*", "*", "settings.001.ini"))
    return found[0] if found else None


def set_settings(root, values):
    path = settings_path(root)
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    seen = set()
    out = []
    for line in lines:
        name, sep, _ = line.partition("=")
        if sep and name.strip() in values:
            out.append("%s=%s" % (name.strip(), values[name.strip()]))
            seen.add(name.strip())
        else:
            out.append(line)
    for name, value in values.items():
        if name not in seen:
            out.append("%s=%s" % (name, value))
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(out) + "\n")


def drive():
    points = []
    for i in range(POINTS):
        lat = 48.1030 + 0.00009 * i
        lon = 11.5005 + 0.00012 * i + 0.00002 * math.sin(i / 3.0)
        points.append((lat, lon, 500.0 + i, "2024-05-01T10:%02d:%02dZ" % (i // 60, i % 60)))
    return points


def write_gpx(path, points):
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<gpx version="1.0" creator="test" xmlns="http://www.topografix.com/GPX/1/0">'
                "<trk><trkseg>\n")
        for lat, lon, ele, time in points:
            f.write('<trkpt lat="%.7f" lon="%.7f"><ele>%.1f</ele><time>%s</time><fix>3d</fix><sat>8</sat></trkpt>\n'
                    % (lat, lon, ele, time))
        f.write("</trkseg></trk></gpx>\n")


def unicsv(path):
    made = run(["gpsbabel", "-t", "-i", "gpx", "-f", path, "-o", "unicsv,utc=0", "-F", "-"])
    lines = [l for l in made.stdout.splitlines() if l.strip()]
    if not lines:
        return []
    header = lines[0].split(",")
    return [dict(zip(header, l.split(","))) for l in lines[1:]]


def read_mps(path):
    """The points of every 'T' record of a MapSource file: (lat, lon, ele, time)."""
    data = open(path, "rb").read()
    at = 6
    points = []
    while at + 5 <= len(data):
        length, kind = struct.unpack_from("<IB", data, at)
        body = at + 5
        at = body + length
        if kind != ord("T"):
            continue
        name_end = data.index(b"\0", body)
        count = struct.unpack_from("<I", data, name_end + 6)[0]
        p = name_end + 10
        for _ in range(count):
            lat, lon = struct.unpack_from("<ii", data, p)
            ele = struct.unpack_from("<d", data, p + 9)[0] if data[p + 8] else None
            time = struct.unpack_from("<I", data, p + 18)[0] if data[p + 17] else None
            points.append((lat * 180.0 / 2**31, lon * 180.0 / 2**31, ele, time))
            p += 31
    return points


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--content", required=True)
    args = parser.parse_args()
    if shutil.which("gpsbabel") is None:
        print("gpsbabel is not installed")
        return 77

    work = tempfile.mkdtemp(prefix="kestrun-recording-")
    failures = []
    try:
        points = drive()
        gpx = os.path.join(work, "drive.gpx")
        nmea = os.path.join(work, "drive.nmea")
        write_gpx(gpx, points)
        if run(["gpsbabel", "-i", "gpx", "-f", gpx, "-o", "nmea", "-F", nmea]).returncode != 0:
            print("gpsbabel could not write the NMEA file")
            return 1
        separated = os.path.join(work, "separated.nmea")
        with_geoid_separation(nmea, separated, GEOID_SEPARATION)
        expected = unicsv(gpx)
        for name, tracks_format, extension, replayed in (("gpx", "1", ".gpx", separated),
                                                         ("mapsource", "0", ".mps", nmea)):
            root = os.path.join(work, name)
            made = run([args.host, "--headless", "--root", root, "--content", args.content, "--run-for", "1"],
                       timeout=120)
            if made.returncode != 3 or not settings_path(root):
                failures.append("%s: the first run ended with %d %s" % (name, made.returncode, made.stderr[-300:]))
                continue
            set_settings(root, {"GpsSource": "2", "RecordTrack": "1", "TracksFormat": tracks_format})
            made = run([args.host, "--headless", "--root", root, "--gps", replayed, "--gps-speed", "50", "--run-for",
                        "6"], timeout=300)
            out = made.stdout + made.stderr
            if made.returncode != 3:
                failures.append("%s: exit %d %s" % (name, made.returncode, out[-400:]))
                continue
            recorded = [p for p in glob.glob(os.path.join(store(root), "**", "*" + extension), recursive=True)]
            if len(recorded) != 1:
                failures.append("%s: %d recorded files" % (name, len(recorded)))
                continue
            if extension == ".gpx":
                got = unicsv(recorded[0])
                if len(got) != len(expected):
                    failures.append("gpx: %d points recorded of %d" % (len(got), len(expected)))
                for a, b in zip(expected, got):
                    if abs(float(a["Latitude"]) - float(b["Latitude"])) > 2e-5 or \
                            abs(float(a["Longitude"]) - float(b["Longitude"])) > 2e-5:
                        failures.append("gpx: position %s %s against %s %s" % (
                            a["Latitude"], a["Longitude"], b["Latitude"], b["Longitude"]))
                    if a.get("Time") != b.get("Time") or a.get("Date") != b.get("Date"):
                        failures.append("gpx: time %s against %s" % (a.get("Time"), b.get("Time")))
                    if abs(float(a["Altitude"]) - float(b["Altitude"])) > 0.5:
                        failures.append("gpx: elevation %s against %s" % (a["Altitude"], b["Altitude"]))
                if "Track 000" not in open(recorded[0], encoding="latin-1").read():
                    failures.append("gpx: the track is not named Track 000")
            else:
                got = read_mps(recorded[0])
                if len(got) != len(points):
                    failures.append("mapsource: %d points recorded of %d" % (len(got), len(points)))
                for (lat, lon, ele, _), (glat, glon, gele, gtime) in zip(points, got):
                    if abs(lat - glat) > 2e-5 or abs(lon - glon) > 2e-5 or gele is None or abs(ele - gele) > 0.5 \
                            or gtime is None:
                        failures.append("mapsource: point %f %f against %f %f" % (lat, lon, glat, glon))
            rings = glob.glob(os.path.join(store(root), "**", "Tracks.bin"), recursive=True)
            if len(rings) != 1 or os.path.getsize(rings[0]) != 80008:
                failures.append("%s: no ring file of 80,008 bytes" % name)
            else:
                index, wrapped = struct.unpack_from("<II", open(rings[0], "rb").read(), 0)
                if index != len(points) or wrapped != 0:
                    failures.append("%s: the ring holds %d points (wrapped %d)" % (name, index, wrapped))
    finally:
        if failures:
            print("\n".join(failures[:40]))
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
