#!/usr/bin/env python3
"""kestrun-mapmaker on damaged and hostile extracts.

Each case is an extract written here (XML; PBF through osmium-tool where the fault lives in
the binary form): the maker must exit as the case says, name the element and the fault on
standard error, and either write nothing or a map the program's own readers open (the
route tool walks its road graph, the render tool draws a frame of it).
"""
import argparse
import bz2
import os
import shutil
import subprocess
import sys
import tempfile

HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6">\n'
TAIL = "</osm>\n"


def node(i, lat, lon, tags=""):
    return '<node id="%d" lat="%s" lon="%s">%s</node>\n' % (i, lat, lon, tags)


def tag(k, v):
    return '<tag k="%s" v="%s"/>' % (k, v)


def way(i, refs, tags=""):
    return '<way id="%d">%s%s</way>\n' % (i, "".join('<nd ref="%d"/>' % r for r in refs), tags)


STREET = node(1, "48.1", "11.5") + node(2, "48.1", "11.501") + node(3, "48.101", "11.501")
GOOD = HEAD + STREET + way(10, [1, 2, 3], tag("highway", "residential") + tag("name", "Main Street")) + TAIL

# (name, file text or bytes, suffix, expected exit, words the messages must hold, map written)
CASES = [
    ("way naming a missing node", HEAD + STREET + way(10, [1, 2, 99, 3], tag("highway", "residential")) + TAIL,
     ".osm", 0, ["way 10", "node 99"], True),
    ("relation naming a missing member",
     HEAD + STREET + node(4, "48.102", "11.5") + way(10, [1, 2, 3], tag("highway", "residential")) +
     way(11, [1, 2, 3, 4, 1]) +
     '<relation id="20"><member type="way" ref="11" role="outer"/><member type="way" ref="77" role="outer"/>'
     + tag("type", "multipolygon") + tag("landuse", "forest") + "</relation>\n" + TAIL,
     ".osm", 0, ["relation 20", "77"], True),
    ("self-intersecting multipolygon",
     HEAD + node(1, "48.1", "11.5") + node(2, "48.101", "11.501") + node(3, "48.1", "11.501") +
     node(4, "48.101", "11.5") + way(11, [1, 2, 3, 4, 1]) +
     '<relation id="21"><member type="way" ref="11" role="outer"/>' + tag("type", "multipolygon") +
     tag("natural", "water") + "</relation>\n" + TAIL, ".osm", 0, [], True),
    ("nodes at the antimeridian and the poles",
     HEAD + node(1, "90", "180", tag("amenity", "cafe") + tag("name", "Pole")) +
     node(2, "-90", "-180", tag("amenity", "fuel") + tag("name", "South")) + node(3, "0.001", "179.999") +
     node(4, "0", "180") + way(10, [3, 4], tag("highway", "primary") + tag("name", "Edge Road")) + TAIL,
     ".osm", 0, [], True),
    # Wider than a cell of the map holds: the way is cut and the land tiled.
    ("a way around the world", HEAD + node(1, "0", "-180") + node(2, "0", "180") + node(3, "10", "0") +
     way(10, [1, 3, 2], tag("highway", "primary")) + TAIL, ".osm", 0, [], True),
    ("a node outside the range", HEAD + STREET + node(5, "91", "200", tag("amenity", "cafe") + tag("name", "Far")) +
     way(10, [1, 2, 3], tag("highway", "residential")) + TAIL, ".osm", 0, ["node 5"], True),
    ("duplicate ids", HEAD + STREET + node(2, "48.2", "11.6") + way(10, [1, 2, 3], tag("highway", "residential")) +
     way(10, [3, 2], tag("highway", "footway")) + TAIL, ".osm", 0, ["node 2", "way 10", "twice"], True),
    ("a name of 10,000 characters", HEAD + STREET + way(10, [1, 2, 3], tag("highway", "residential") +
                                                         tag("name", "N" * 10000)) + TAIL,
     ".osm", 1, ["too long"], False),
    ("an empty file", "", ".osm", 1, ["empty"], False),
    ("a cut file", GOOD[:len(GOOD) // 2], ".osm", 1, ["after"], False),
    ("a cut bzip2 file", bz2.compress(GOOD.encode())[:40], ".osm.bz2", 1, [], False),
    ("not OSM at all", "hello, this is no map\n", ".osm", 1, [], False),
    ("no elements", HEAD + TAIL, ".osm", 1, ["no OSM elements"], False),
    ("a way without nodes only", HEAD + way(10, [1, 2], tag("highway", "residential")) + TAIL, ".osm", 1,
     ["no node"], False),
    ("tag values that are not UTF-8 (XML)", HEAD.encode() + STREET.encode() +
     way(10, [1, 2, 3], tag("highway", "residential")).encode() +
     b'<node id="7" lat="48.1" lon="11.5"><tag k="name" v="Caf\xe9"/></node>\n' + TAIL.encode(), ".osm", 1,
     ["line 7"], False),
]
# PBF cases, written from OPL by osmium-tool (raw bytes pass through it unchecked).
PBF_CASES = [
    ("tag values that are not UTF-8 (PBF)", b"n1 v1 x11.5 y48.1 Tname=Caf\xe9\nn2 v1 x11.501 y48.1\n"
     b"w3 v1 Thighway=residential,name=Stra\xdfe Nn1,n2\n", 0, ["node 1", "way 3", "not UTF-8"], True),
    ("a cut PBF file", None, 1, [], False),
]


def opens(route, render, path):
    """The program's readers take the map: the route tool walks its graph, the renderer draws it."""
    links = subprocess.run([route, "links", path], capture_output=True, text=True)
    if links.returncode not in (0, 1) or (links.returncode == 1 and "no routable" not in links.stderr):
        return "route tool: %s" % links.stderr.strip()
    frame = subprocess.run([render, path, "--centre", "48.1,11.5", "--level", "3", "--size", "64x64", "--out",
                            path + ".png"], capture_output=True, text=True)
    if frame.returncode != 0:
        return "render tool: %s" % frame.stderr.strip()
    return ""


def run_case(args, work, name, data, suffix, code, words, written):
    path = os.path.join(work, "case" + suffix)
    out = os.path.join(work, "case.qm2")
    for p in (path, out):
        if os.path.exists(p):
            os.remove(p)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    result = subprocess.run([args.maker, "--quiet", path, out], capture_output=True, text=True, errors="replace")
    problems = []
    if result.returncode != code:
        problems.append("exit %d, not %d" % (result.returncode, code))
    for w in words:
        if w not in result.stderr:
            problems.append("no \"%s\" in the messages" % w)
    if result.returncode != 0 and not result.stderr.strip():
        problems.append("failed without a message")
    if os.path.exists(out) != written:
        problems.append("a map was written" if not written else "no map written")
    if os.path.exists(out + ".tmp"):
        problems.append("a scratch file was left")
    if os.path.exists(out):
        fault = opens(args.route, args.render, out)
        if fault:
            problems.append(fault)
    print("%s: %s" % (name, "; ".join(problems) if problems else "ok"))
    if problems:
        print("  messages: %s" % result.stderr.strip()[:400])
    return not problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maker", required=True)
    parser.add_argument("--route", required=True)
    parser.add_argument("--render", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="mapmaker-bad-")
    try:
        ok = True
        for case in CASES:
            ok = run_case(args, work, *case) and ok
        osmium = shutil.which("osmium")
        if not osmium:
            print("PBF cases left out: osmium-tool is not installed")
            return 0 if ok else 1
        for name, opl, code, words, written in PBF_CASES:
            source = os.path.join(work, "source.opl")
            pbf = os.path.join(work, "source.pbf")
            with open(source, "wb") as f:
                f.write(opl if opl else GOOD_OPL)
            subprocess.run([osmium, "cat", source, "-o", pbf, "-f", "pbf", "--overwrite"], check=True)
            data = open(pbf, "rb").read()
            if opl is None:
                data = data[:len(data) - 20]
            ok = run_case(args, work, name, data, ".pbf", code, words, written) and ok
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


GOOD_OPL = b"".join(b"n%d v1 x%.6f y48.1\n" % (i, 11.5 + i * 0.0001) for i in range(1, 200)) + \
    b"w500 v1 Thighway=residential Nn" + b",n".join(b"%d" % i for i in range(1, 200)) + b"\n"

if __name__ == "__main__":
    sys.exit(main())
