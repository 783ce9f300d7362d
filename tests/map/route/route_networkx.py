#!/usr/bin/env python3
"""The own map's route search against networkx on seeded networks.

Each network is written by tools/make_road_graph.py through the map writer; kestrun-route
prints the map's links with the costs the map computes and routes seeded node pairs. The
search starts at a node and ends at a pseudo-node reached from the target node over a last
link of cost 1, which the reference adds too.
- Without forbidden turns: costs equal dijkstra_path_length on the links.
  Where networkx's shortest path is unique, the search's path is that path, so its length
  and time totals (the edge list's road lengths and the link costs) are networkx's sums.
- With forbidden turns (U-turns allowed): costs equal Dijkstra on the edge-expanded graph
  (line_graph of the links less the forbidden turns).
- With distance costs (distance=1): each link costs its road's length (1 for a length of 0),
  and route costs equal dijkstra_path_length on those links.
- With restricted stretches (toll roads avoided, restricted-access links): costs equal
  Dijkstra's on the two-layer graph, whose second layer holds the nodes reached over a
  forbidden link and charges 500,000 for leaving it over an allowed one.
Exit 77 (skipped) without networkx or scipy.
"""
import argparse
import itertools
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

PSEUDO = "target"


def read_links(tool, map_path, *options):
    out = subprocess.run([tool, "links", map_path, *options], check=True, capture_output=True, text=True).stdout
    links, turns, nodes = [], set(), 0
    for line in out.splitlines():
        word = line.split()
        if word[0] == "nodes":
            nodes = int(word[1])
        elif word[0] == "link":
            source, target, cost, index, forbidden = map(int, word[1:])
            links.append((source, target, cost, index, forbidden))
        elif word[0] == "turn":
            turns.add((int(word[1]), int(word[2]), int(word[3])))
    return nodes, links, turns


def route_paths(tool, map_path, pairs, *options):
    """Per pair the search's cost and the graph nodes of its path."""
    args = [str(v) for pair in pairs for v in pair]
    out = subprocess.run([tool, "route", map_path, *options, *args], check=True, capture_output=True,
                         text=True).stdout
    return [(int(line.split()[0]), [int(v) for v in line.split()[2:]]) for line in out.splitlines()]


def route(tool, map_path, pairs, *options):
    return [cost for cost, _ in route_paths(tool, map_path, pairs, *options)]


def road_lengths(json_path):
    """The length of each directed node pair's roads (the shortest where several join them)."""
    with open(json_path) as f:
        roads = json.load(f)["roads"]
    lengths = {}
    for r in roads:
        ends = [(r["from"], r["to"])] + ([] if r["oneWay"] else [(r["to"], r["from"])])
        for e in ends:
            lengths[e] = min(lengths.get(e, r["length"]), r["length"])
    return lengths


def totals(g, lengths, path):
    """Length (metres) and time (link costs) along a node path; None when a step has no link."""
    metres, time = 0, 0
    for u, v in zip(path, path[1:]):
        if not g.has_edge(u, v):
            return None
        metres += lengths.get((u, v), 0)
        time += g[u][v]["weight"]
    return metres, time


def unique_shortest_path(g, s, t):
    try:
        paths = list(itertools.islice(nx.all_shortest_paths(g, s, t, weight="weight"), 2))
    except nx.NetworkXNoPath:
        return None
    return paths[0] if len(paths) == 1 else None


def node_graph(nodes, links):
    g = nx.DiGraph()
    g.add_nodes_from(range(nodes))
    for source, target, cost, _, _ in links:
        if target >= nodes:
            continue
        if not g.has_edge(source, target) or g[source][target]["weight"] > cost:
            g.add_edge(source, target, weight=cost)
    return g


def expected_plain(g, s, t):
    try:
        return nx.dijkstra_path_length(g, s, t) + 1
    except nx.NetworkXNoPath:
        return -1


def expanded_graph(nodes, links, turns):
    """Links as nodes; a turn from link a into link b where a ends at b's start, unless it
    is forbidden. Each expanded node costs its link, so a path's weight sums its links."""
    g = nx.DiGraph()
    by_source = {}
    for link in links:
        by_source.setdefault(link[0], []).append(link)
    for source, target, cost, index, _ in links:
        g.add_node(index)
        for nxt in by_source.get(target, []):
            if (target, index, nxt[3]) in turns:
                continue
            g.add_edge(index, nxt[3], weight=nxt[2])
    return g, by_source


def expected_expanded(g, by_source, links, s, t):
    # The start and end nodes join the graph for this search alone: removing them takes
    # their edges with them, which is cheaper than a copy of the graph per pair.
    start, end = ("start",), ("end",)
    for source, target, cost, index, _ in by_source.get(s, []):
        g.add_edge(start, index, weight=cost)
    for source, target, cost, index, _ in links:
        if target == t:
            g.add_edge(index, end, weight=1)
    try:
        return nx.dijkstra_path_length(g, start, end)
    except (nx.NetworkXNoPath, nx.NodeNotFound):
        return -1
    finally:
        g.remove_nodes_from([start, end])


EXIT_PRICE = 500000


def two_layer_graph(links):
    """Node (v, 1) is v reached over a forbidden link: forbidden links lead into layer 1,
    allowed ones into layer 0, and an allowed link out of layer 1 costs 500,000 more."""
    g = nx.DiGraph()

    def edge(a, b, w):
        if not g.has_edge(a, b) or g[a][b]["weight"] > w:
            g.add_edge(a, b, weight=w)

    for source, target, cost, _, forbidden in links:
        edge((source, 0), (target, forbidden), cost)
        edge((source, 1), (target, forbidden), cost + (0 if forbidden else EXIT_PRICE))
    return g


def expected_two_layer(g, s, t):
    """A search from a node relaxes the node's links directly, so the start leaves from layer
    0; the last link to the target's pseudo-node is an allowed link of cost 1."""
    # The pseudo-node joins the graph for this search alone (see expected_expanded); the
    # target's nodes it leads from are added with it only when the graph lacks them.
    added = [node for node in ((t, 0), (t, 1), PSEUDO) if node not in g]
    g.add_edge((t, 0), PSEUDO, weight=1)
    g.add_edge((t, 1), PSEUDO, weight=1 + EXIT_PRICE)
    try:
        return nx.dijkstra_path_length(g, (s, 0), PSEUDO)
    except (nx.NetworkXNoPath, nx.NodeNotFound):
        return -1
    finally:
        g.remove_nodes_from(added)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--mapwriter", required=True)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--pairs", type=int, default=500)
    args = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="kestrun_route_") as folder:
        def make(name, *options):
            stem = os.path.join(folder, name)
            subprocess.run([sys.executable, args.maker, "--mapwriter", args.mapwriter, "--out", stem, *options],
                           check=True)
            return stem + ".qm2"

        plain = [
            make("grid", "--grid", "24", "--seed", "3", "--one-way", "0.15", "--tolls", "0.1"),
            make("delaunay", "--delaunay", "1500", "--seed", "4", "--one-way", "0.1", "--tolls", "0.05"),
        ]
        rng = random.Random(68)
        checked = 0
        unique = 0
        for i, map_path in enumerate(plain):
            nodes, links, turns = read_links(args.tool, map_path)
            assert not turns and not any(l[4] for l in links), "plain networks carry no restrictions"
            g = node_graph(nodes, links)
            lengths = road_lengths(map_path[:-len(".qm2")] + ".json")
            count = args.pairs // len(plain) + (i < args.pairs % len(plain))
            pairs = []
            while len(pairs) < count:
                s, t = rng.randrange(nodes), rng.randrange(nodes)
                if s != t:
                    pairs.append((s, t))
            got = route_paths(args.tool, map_path, pairs)
            for (s, t), (cost, path) in zip(pairs, got):
                want = expected_plain(g, s, t)
                checked += 1
                if cost != want:
                    failures += 1
                    print("%s: %d -> %d: search %d, networkx %d" % (os.path.basename(map_path), s, t, cost, want))
                    continue
                best = unique_shortest_path(g, s, t) if cost >= 0 else None
                if best is None:
                    continue
                unique += 1
                ours, theirs = totals(g, lengths, path), totals(g, lengths, best)
                if path[:1] != [s] or path[-1:] != [t] or ours != theirs:
                    failures += 1
                    print("%s: %d -> %d: search path totals %s, networkx path totals %s" % (
                        os.path.basename(map_path), s, t, ours, theirs))
        print("plain pairs checked: %d (%d with a unique shortest path)" % (checked, unique))

        # Distance costs: the options of the search alone select them.
        checked = 0
        for map_path in plain:
            nodes, links, _ = read_links(args.tool, map_path, "distance=1")
            g = node_graph(nodes, links)
            lengths = road_lengths(map_path[:-len(".qm2")] + ".json")
            for (u, v), metres in lengths.items():
                if g.has_edge(u, v) and g[u][v]["weight"] != max(metres, 1):
                    failures += 1
                    print("%s: link %d -> %d costs %d with distance costs, its road is %d m long" % (
                        os.path.basename(map_path), u, v, g[u][v]["weight"], metres))
            pairs = []
            while len(pairs) < 100:
                s, t = rng.randrange(nodes), rng.randrange(nodes)
                if s != t:
                    pairs.append((s, t))
            for (s, t), cost in zip(pairs, route(args.tool, map_path, pairs, "distance=1")):
                want = expected_plain(g, s, t)
                checked += 1
                if cost != want:
                    failures += 1
                    print("%s: %d -> %d: distance search %d, networkx %d" % (os.path.basename(map_path), s, t, cost, want))
        print("distance pairs checked: %d" % checked)

        # Forbidden turns at 2 % of the nodes (and a denser share), U-turns allowed.
        restricted = [
            make("grid_turns", "--grid", "16", "--seed", "5", "--one-way", "0.1", "--restricted-nodes", "0.3"),
            make("delaunay_turns", "--delaunay", "800", "--seed", "6", "--one-way", "0.1",
                 "--restricted-nodes", "0.02"),
        ]
        checked = 0
        for map_path in restricted:
            nodes, links, turns = read_links(args.tool, map_path, "uturns=0")
            assert turns, "the network must carry forbidden turns"
            g, by_source = expanded_graph(nodes, links, turns)
            pairs = []
            while len(pairs) < 100:
                s, t = rng.randrange(nodes), rng.randrange(nodes)
                if s != t:
                    pairs.append((s, t))
            got = route(args.tool, map_path, pairs, "uturns=0")
            for (s, t), cost in zip(pairs, got):
                want = expected_expanded(g, by_source, links, s, t)
                checked += 1
                if cost != want:
                    failures += 1
                    print("%s: %d -> %d: search %d, edge-expanded networkx %d" % (
                        os.path.basename(map_path), s, t, cost, want))
        print("restricted pairs checked: %d" % checked)

        # Restricted stretches: toll roads avoided and restricted-access links, U-turns allowed.
        stretches = [
            make("grid_tolls", "--grid", "16", "--seed", "7", "--one-way", "0.1", "--tolls", "0.45",
                 "--restricted-links", "0.05"),
            make("delaunay_tolls", "--delaunay", "800", "--seed", "8", "--one-way", "0.1", "--tolls", "0.35",
                 "--restricted-links", "0.03"),
        ]
        checked, equal, penalised = 0, 0, 0
        for map_path in stretches:
            nodes, links, _ = read_links(args.tool, map_path, "uturns=0", "tolls=1")
            assert any(l[4] for l in links), "the network must carry forbidden links"
            g = two_layer_graph(links)
            pairs = []
            while len(pairs) < 100:
                s, t = rng.randrange(nodes), rng.randrange(nodes)
                if s != t:
                    pairs.append((s, t))
            got = route(args.tool, map_path, pairs, "uturns=0", "tolls=1")
            for (s, t), cost in zip(pairs, got):
                want = expected_two_layer(g, s, t)
                checked += 1
                equal += cost == want
                penalised += want >= EXIT_PRICE
                if cost != want:
                    failures += 1
                    print("%s: %d -> %d: search %d, two-layer networkx %d" % (
                        os.path.basename(map_path), s, t, cost, want))
        print("restricted-stretch pairs checked: %d (%d equal to the reference, %d paying the exit price)" % (
            checked, equal, penalised))
    if failures:
        print("%d routes differ" % failures)
        return 1
    print("all routes agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
