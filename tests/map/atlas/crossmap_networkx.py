#!/usr/bin/env python3
"""The cross-map route search over component maps joined by junctions, against networkx.

tools/make_road_graph.py --split K cuts a seeded network into K own maps that share their
junction nodes (border nodes in each); kestrun-route crossmap routes seeded pairs across
them, from a start location one link of cost 1 before a node to a target one link of cost 1
after a node, and prints each leg with its map, end nodes and cost.
- Every leg's cost equals networkx's dijkstra_path_length inside its own map (plus the
  start's and the target's link where the leg has them).
- The whole cost is at least the optimum on the union graph (the maps' links over the global
  node ids); here all maps have one level and no transit graph, so it equals it.
- No route exactly where the union graph has no path.
Exit 77 (skipped) without networkx or scipy.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

try:
    import networkx as nx
    import scipy.spatial  # noqa: F401 (the Delaunay networks need it)
except ImportError as missing:
    print("skipped: %s (scripts/setup installs python3-networkx and python3-scipy)" % missing)
    sys.exit(77)


def map_graph(tool, map_path):
    out = subprocess.run([tool, "links", map_path], check=True, capture_output=True, text=True).stdout
    g = nx.DiGraph()
    for line in out.splitlines():
        word = line.split()
        if word[0] == "nodes":
            g.add_nodes_from(range(int(word[1])))
        elif word[0] == "link":
            source, target, cost = int(word[1]), int(word[2]), int(word[3])
            if not g.has_edge(source, target) or g[source][target]["weight"] > cost:
                g.add_edge(source, target, weight=cost)
    return g


def distance(g, s, t):
    try:
        return nx.dijkstra_path_length(g, s, t)
    except (nx.NetworkXNoPath, nx.NodeNotFound):
        return None


def check_network(args, folder, name, count, pairs, rng, *options):
    stem = os.path.join(folder, name)
    subprocess.run([sys.executable, args.maker, "--mapwriter", args.mapwriter, "--out", stem, "--split", str(count),
                    *options], check=True)
    with open(stem + ".json") as f:
        nodes = json.load(f)["maps"]
    graphs = [map_graph(args.tool, "%s.%d.qm2" % (stem, k)) for k in range(count)]
    union = nx.DiGraph()
    for k, g in enumerate(graphs):
        for u, v, w in g.edges(data="weight"):
            a, b = nodes[k][u], nodes[k][v]
            if not union.has_edge(a, b) or union[a][b]["weight"] > w:
                union.add_edge(a, b, weight=w)
    queries = []
    while len(queries) < pairs:
        a, b = rng.randrange(count), rng.randrange(count)
        s, t = rng.randrange(len(nodes[a])), rng.randrange(len(nodes[b]))
        if nodes[a][s] != nodes[b][t]:
            queries.append((a, s, b, t))
    words = [str(v) for q in queries for v in q]
    with open(stem + ".junctions") as f:
        junctions = sum(1 for _ in f)
    out = subprocess.run([args.tool, "crossmap", stem + ".junctions"] +
                         ["%s.%d.qm2" % (stem, k) for k in range(count)] + ["--", "uturns=0"] + words,
                         check=True, capture_output=True, text=True).stdout.splitlines()
    failures = 0
    crossing = 0
    for (a, s, b, t), line in zip(queries, out):
        word = line.split()
        cost = int(word[0])
        d = distance(union, nodes[a][s], nodes[b][t])
        want = -1 if d is None else d + 2
        if cost != want:
            failures += 1
            print("%s: %d:%d -> %d:%d: cross-map search %d, networkx on the union %d" % (name, a, s, b, t, cost, want))
            continue
        legs = [tuple(int(v) for v in leg.split(":")) for leg in word[2:]]
        crossing += len({leg[0] for leg in legs}) > 1
        for k, start, end, leg_cost in legs:
            first = s if start == -1 else start
            last = t if end == -1 else end
            d = distance(graphs[k], first, last)
            expected = None if d is None else d + (start == -1) + (end == -1)
            if leg_cost != expected:
                failures += 1
                print("%s: %d:%d -> %d:%d: leg in map %d from %d to %d costs %d, networkx in the map %s" % (
                    name, a, s, b, t, k, start, end, leg_cost, expected))
    print("%s: %d maps, %d junctions, %d pairs (%d crossing maps)" % (name, count, junctions, len(queries), crossing))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--pairs", type=int, default=200)
    args = parser.parse_args()
    rng = random.Random(69)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="kestrun_crossmap_") as folder:
        failures += check_network(args, folder, "grid2", 2, args.pairs, rng, "--grid", "20", "--seed", "11",
                                  "--one-way", "0.15")
        failures += check_network(args, folder, "delaunay3", 3, args.pairs, rng, "--delaunay", "1200", "--seed", "12",
                                  "--one-way", "0.1")
    if failures:
        print("%d routes differ" % failures)
        return 1
    print("all cross-map routes agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
