#!/usr/bin/env python3
"""Car routes over the maps kestrun-mapmaker makes, against networkx and Routino.

For each extract (the real ones Debian ships, and a seeded grid town with one-ways, roads
closed to cars, footways, barriers, speed limits and turn restrictions) the maker writes a
map, kestrun-route routes 200 random pairs of car-reachable road nodes over it by distance,
and:
- networkx: the car network is built here from the same XML by this file's own rules (car
  highway classes, access tags, one-ways, blocking barriers, turn restrictions as an
  edge-expanded graph); the route lengths agree within 0.5 % for at least 98 % of the
  pairs, and every step of every route runs along a way open to cars in its direction;
- Routino (planetsplitter, router --transport=motorcar --shortest) on the same file: within
  2 % for at least 95 % of the pairs where Routino finds a route (real extracts only).
Exit 77 (skipped) without networkx.
"""
import argparse
import bz2
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import networkx as nx
except ImportError as missing:
    print("skipped: %s (scripts/setup installs python3-networkx)" % missing)
    sys.exit(77)

CAR = {"motorway", "motorway_link", "trunk", "trunk_link", "primary", "primary_link", "secondary",
       "secondary_link", "tertiary", "tertiary_link", "unclassified", "road", "residential", "living_street",
       "service"}
CLOSED = {"no", "private", "destination", "agricultural", "forestry", "delivery", "customers", "discouraged"}
OPEN = {"yes", "permissive", "designated", "official"}
# What the route search adds for leaving a stretch of links closed to the vehicle.
RESTRICTED_EXIT = 500000
BLOCKING = {"bollard", "block", "bus_trap", "chain", "cycle_barrier", "debris", "full-height_turnstile",
            "horse_stile", "jersey_barrier", "kissing_gate", "log", "motorcycle_barrier", "rope", "stile",
            "sump_buster", "turnstile", "wall", "fence", "planter", "gate_private"}


def read_osm(path):
    opener = bz2.open if path.endswith(".bz2") else open
    with opener(path, "rb") as f:
        root = ET.parse(f).getroot()
    nodes, ways, relations = {}, [], []
    for e in root:
        tags = {t.get("k"): t.get("v") for t in e.findall("tag")}
        if e.tag == "node":
            nodes[int(e.get("id"))] = (float(e.get("lat")), float(e.get("lon")), tags)
        elif e.tag == "way":
            ways.append((int(e.get("id")), [int(n.get("ref")) for n in e.findall("nd")], tags))
        elif e.tag == "relation":
            members = [(m.get("type"), int(m.get("ref")), m.get("role")) for m in e.findall("member")]
            relations.append((int(e.get("id")), members, tags))
    return nodes, ways, relations


def metres(a, b):
    r = 6371008.8
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * r * math.asin(min(1.0, math.sqrt(h)))


def car_access(tags):
    for key in ("motorcar", "motor_vehicle", "vehicle", "access"):
        v = tags.get(key)
        if v in CLOSED:
            return False
        if v in OPEN:
            return True
    return True


def car_direction(tags):
    """1 forward, -1 backward, 0 both, None not for cars."""
    highway = tags.get("highway")
    if tags.get("route") == "ferry" and highway is None:
        pass
    elif highway not in CAR or tags.get("area") == "yes":
        return None
    if not car_access(tags):
        return None
    oneway = tags.get("oneway")
    if oneway in ("reversible", "alternating"):
        return None
    if oneway in ("yes", "1", "true"):
        return 1
    if oneway == "-1":
        return -1
    if oneway in ("no", "false", "0"):
        return 0
    if highway in ("motorway", "motorway_link") or tags.get("junction") in ("roundabout", "circular"):
        return 1
    return 0


def car_network(nodes, ways, relations):
    """Directed segments of the car network {(u, v): (length, way id)}, and the turn rules."""
    blocked = {n for n, (_, _, tags) in nodes.items()
               if "barrier" in tags and not any(tags.get(k) in OPEN for k in ("motorcar", "motor_vehicle", "vehicle",
                                                                              "access"))
               and (tags.get("barrier") in BLOCKING
                    or any(tags.get(k) in CLOSED for k in ("motorcar", "motor_vehicle", "vehicle", "access")))}
    segments = {}
    way_nodes = {}
    for wid, refs, tags in ways:
        d = car_direction(tags)
        if d is None:
            continue
        refs = [r for r in refs if r in nodes]
        way_nodes[wid] = refs
        for a, b in zip(refs, refs[1:]):
            if a == b or a in blocked or b in blocked:
                continue
            length = metres(nodes[a], nodes[b])
            if d >= 0:
                segments[(a, b)] = (length, wid)
            if d <= 0:
                segments[(b, a)] = (length, wid)
    forbidden, only = set(), {}
    for rid, members, tags in relations:
        if tags.get("type") != "restriction":
            continue
        kind = tags.get("restriction") or tags.get("restriction:motorcar")
        if not kind or "motorcar" in tags.get("except", "") or "motor_vehicle" in tags.get("except", ""):
            continue
        frm = [r for t, r, role in members if t == "way" and role == "from"]
        to = [r for t, r, role in members if t == "way" and role == "to"]
        via = [r for t, r, role in members if t == "node" and role == "via"]
        if len(frm) != 1 or len(to) != 1 or len(via) != 1 or any(t == "way" and role == "via"
                                                                 for t, r, role in members):
            continue
        if kind.startswith("no_"):
            forbidden.add((frm[0], via[0], to[0]))
        elif kind.startswith("only_"):
            only.setdefault((frm[0], via[0]), set()).add(to[0])
    return segments, forbidden, only, blocked


def edge_graph(segments, forbidden, only):
    """The edge-expanded graph: a state per directed segment, turns between them."""
    g = nx.DiGraph()
    leaving = {}
    for (a, b) in segments:
        leaving.setdefault(a, []).append((a, b))
    for (a, b), (length, wid) in segments.items():
        g.add_node((a, b))
        for (_, c) in leaving.get(b, []):
            wid2 = segments[(b, c)][1]
            # A restriction from a way onto itself forbids turning back only.
            if (wid, b, wid2) in forbidden and (wid != wid2 or c == a):
                continue
            allowed = only.get((wid, b))
            if allowed is not None and wid2 not in allowed:
                continue
            g.add_edge((a, b), (b, c), weight=segments[(b, c)][0])
    for (a, b), (length, _) in segments.items():
        g.add_edge(("start", a), (a, b), weight=length)
        g.add_edge((a, b), ("end", b), weight=0.0)
    return g


def kestrun_routes(route_tool, map_path, pairs):
    args = [str(v) for p in pairs for v in p]
    out = subprocess.run([route_tool, "route", map_path, "distance=1", "uturns=0", *args], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    result = []
    for line in out:
        w = line.split()
        result.append((int(w[0]), [int(v) for v in w[2:]]))
    return result


# Routino's highway preferences weigh even its shortest routes: all equal, its route is the
# shortest by distance.
ROUTINO_EQUAL = ["--highway-%s=100" % h for h in ("motorway", "trunk", "primary", "secondary", "tertiary",
                                                   "unclassified", "residential", "service")]


def routino_length(workdir, a, b):
    """The length of Routino's route along its points, measured as here (its own figures
    have whole metres a segment)."""
    out = subprocess.run(["routino-router", "--dir=" + workdir, "--transport=motorcar", "--shortest",
                          "--exact-nodes-only", "--output-text-all", "--output-stdout", *ROUTINO_EQUAL,
                          "--lat1=%.7f" % a[0], "--lon1=%.7f" % a[1], "--lat2=%.7f" % b[0], "--lon2=%.7f" % b[1]],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    points = [tuple(map(float, l.split("\t")[:2])) for l in out.stdout.splitlines() if l and not l.startswith("#")]
    if not points:
        return None
    return sum(metres(p, q) for p, q in zip(points, points[1:]))


def grid_town(path, seed, side=14):
    """A grid town: streets of random classes, one-ways, closed and destination roads, footways
    across the blocks, bollards, speed limits and turn restrictions (no_* and only_*)."""
    rng = random.Random(seed)
    lat0, lon0, step = 48.1, 11.5, 0.0012
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<osm version="0.6" generator="test">']
    nid = 1
    grid = {}
    for i in range(side):
        for j in range(side):
            grid[(i, j)] = nid
            lat = lat0 + i * step + (rng.random() - 0.5) * step * 0.3
            lon = lon0 + j * step + (rng.random() - 0.5) * step * 0.3
            barrier = rng.random() < 0.03
            out.append('<node id="%d" lat="%.7f" lon="%.7f">%s</node>'
                       % (nid, lat, lon, '<tag k="barrier" v="bollard"/>' if barrier else ""))
            nid += 1
    ways = []
    wid = 1000
    classes = ["primary", "secondary", "tertiary", "residential", "residential", "unclassified", "service",
               "living_street", "footway", "track", "cycleway"]

    def way(refs, tags):
        nonlocal wid
        wid += 1
        body = "".join('<nd ref="%d"/>' % r for r in refs)
        body += "".join('<tag k="%s" v="%s"/>' % kv for kv in tags.items())
        out.append('<way id="%d">%s</way>' % (wid, body))
        ways.append((wid, refs, tags))
        return wid

    # Streets along the grid lines, two to four blocks a way.
    for horizontal in (True, False):
        for i in range(side):
            j = 0
            while j < side - 1:
                n = min(side - 1 - j, rng.randint(2, 4))
                refs = [grid[(i, k) if horizontal else (k, i)] for k in range(j, j + n + 1)]
                tags = {"highway": rng.choice(classes), "name": "%s %d-%d" % ("Row" if horizontal else "Col", i, j)}
                r = rng.random()
                if r < 0.15:
                    tags["oneway"] = rng.choice(["yes", "1", "-1"])
                elif r < 0.2:
                    tags["access"] = rng.choice(["private", "no", "destination"])
                elif r < 0.23:
                    tags["motor_vehicle"] = "no"
                elif r < 0.26:
                    tags["access"] = "no"
                    tags["motorcar"] = "yes"
                if rng.random() < 0.2:
                    tags["maxspeed"] = str(rng.choice([20, 30, 50, 70]))
                way(refs, tags)
                j += n
    # Footways across some blocks.
    for _ in range(side):
        a = (rng.randrange(side - 1), rng.randrange(side - 1))
        way([grid[a], grid[(a[0] + 1, a[1] + 1)]], {"highway": "footway"})
    # Turn restrictions between ways meeting at a node.
    meeting = {}
    for w, refs, tags in ways:
        for r in refs:
            meeting.setdefault(r, []).append(w)
    rid = 90000
    at = [n for n, ws in meeting.items() if len(ws) >= 2]
    rng.shuffle(at)
    for n in at[:side * 2]:
        frm, to = rng.sample(meeting[n], 2)
        kind = rng.choice(["no_left_turn", "no_straight_on", "only_right_turn", "no_u_turn"])
        if kind == "no_u_turn":
            to = frm
        rid += 1
        out.append('<relation id="%d"><member type="way" ref="%d" role="from"/><member type="node" ref="%d" '
                   'role="via"/><member type="way" ref="%d" role="to"/><tag k="type" v="restriction"/>'
                   '<tag k="restriction" v="%s"/></relation>' % (rid, frm, n, to, kind))
    out.append("</osm>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def check(extract, args, work, seed, with_routino):
    name = os.path.basename(extract).split(".")[0]
    map_path = os.path.join(work, name + ".qm2")
    ids_path = os.path.join(work, name + ".ids")
    subprocess.run([args.maker, "--quiet", "--node-ids", ids_path, extract, map_path], check=True)
    ids = [int(l) for l in open(ids_path)]
    index = {osm: k for k, osm in enumerate(ids)}
    nodes, ways, relations = read_osm(extract)
    segments, forbidden, only, blocked = car_network(nodes, ways, relations)
    g = edge_graph(segments, forbidden, only)
    # Car-reachable road nodes: both ends of some car segment, in the largest strongly
    # connected part of the node graph.
    plain = nx.DiGraph(list(segments))
    if plain.number_of_nodes() == 0:
        print("%s: no roads for cars; the map has %d road nodes" % (name, len(ids)))
        return True
    part = max(nx.strongly_connected_components(plain), key=len)
    candidates = sorted(n for n in part if n in index)
    rng = random.Random(seed)
    pairs = []
    while len(pairs) < 200 and len(candidates) > 1:
        a, b = rng.sample(candidates, 2)
        pairs.append((a, b))
    routes = kestrun_routes(args.route, map_path, [(index[a], index[b]) for a, b in pairs])
    # The junction-to-junction steps along car ways in their open directions.
    junctions = set(ids)
    steps = set()
    for wid, refs, tags in ways:
        d = car_direction(tags)
        if d is None:
            continue
        refs = [r for r in refs if r in nodes]
        cut = [k for k, r in enumerate(refs) if r in junctions]
        for k1, k2 in zip(cut, cut[1:]):
            piece = refs[k1:k2 + 1]
            if any(r in blocked for r in piece):
                continue
            if d >= 0:
                steps.add((piece[0], piece[-1]))
            if d <= 0:
                steps.add((piece[-1], piece[0]))
    # The map stores each road element's length in whole metres: a route of n elements may
    # differ by n / 2 m from the exact sum, which on a small extract's short routes is more
    # than 0.5 %. Both counts are told; the check allows the rounding.
    agree, strict, closed, missing = 0, 0, 0, 0
    worst = 0.0
    lengths = []
    for (a, b), (cost, path) in zip(pairs, routes):
        try:
            expected = nx.dijkstra_path_length(g, ("start", a), ("end", b))
        except nx.NetworkXNoPath:
            expected = None
        lengths.append(expected)
        # Without a legal route the search may still cross a closed stretch, at its price.
        if expected is None and (cost < 0 or cost >= RESTRICTED_EXIT):
            agree += 1
            strict += 1
            continue
        if cost < 0 or expected is None:
            missing += 1
            if os.environ.get("MAPMAKER_ROUTES_VERBOSE"):
                print("  no route", a, b, cost, expected)
            continue
        got = cost - 1
        error = abs(got - expected) / max(expected, 1.0)
        worst = max(worst, error)
        strict += error <= 0.005
        if abs(got - expected) <= max(0.005 * expected, 0.5 * max(1, len(path) - 1)):
            agree += 1
        elif os.environ.get("MAPMAKER_ROUTES_VERBOSE"):
            print("  differs", a, b, got, expected, [ids[v] for v in path])
        osm_path = [ids[v] for v in path]
        if any((u, v) not in steps for u, v in zip(osm_path, osm_path[1:])):
            closed += 1
            if os.environ.get("MAPMAKER_ROUTES_VERBOSE"):
                print("  closed", a, b, osm_path)
    print("%s: %d road nodes, %d pairs: %d within 0.5 %% of networkx, %d within 0.5 %% or the metre rounding "
          "(worst %.2f %%), %d without a route, %d over a way closed to cars"
          % (name, len(ids), len(pairs), strict, agree, worst * 100, missing, closed))
    ok = len(pairs) > 0 and agree >= 0.98 * len(pairs) and closed == 0
    if with_routino and shutil.which("planetsplitter") and shutil.which("routino-router"):
        rdir = os.path.join(work, name + "-routino")
        os.makedirs(rdir, exist_ok=True)
        subprocess.run(["planetsplitter", "--dir=" + rdir, "--prune-none", extract], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        near, found = 0, 0
        for (a, b), (cost, _) in zip(pairs, routes):
            if cost < 0:
                continue
            theirs = routino_length(rdir, nodes[a], nodes[b])
            if theirs is None:
                continue
            found += 1
            if abs((cost - 1) - theirs) <= 0.02 * max(theirs, 1.0):
                near += 1
        print("%s: Routino routed %d pairs: %d within 2 %%" % (name, found, near))
        # Routino keeps no roads of some extracts (it takes no ways whose tags it does not know).
        ok = ok and near >= 0.95 * found
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--maker", required=True)
    parser.add_argument("--route", required=True)
    parser.add_argument("extracts", nargs="*")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="mapmaker-routes-")
    try:
        ok = True
        for k, extract in enumerate(args.extracts):
            if not os.path.exists(extract):
                print("%s: not installed, left out" % extract)
                continue
            ok = check(extract, args, work, 11 + k, True) and ok
        town = os.path.join(work, "grid-town.osm")
        grid_town(town, 5)
        ok = check(town, args, work, 23, False) and ok
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
