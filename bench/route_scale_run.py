#!/usr/bin/env python3
"""Route time against Routino, and route and frame time against network size, on generated countries.

For each grid side (tests/tools/mapmaker_routes.py's grid_town: about 2 * side^2 road elements,
side 100 ~ 20,000, 320 ~ 204,000, 1000 ~ 2,000,000) the same OSM XML goes to both sides:
- ours: kestrun-mapmaker makes the map (its peak memory and CPU time told); kestrun-route routes
  the same 200 car-reachable pairs by distance in one process (the map opened once, a route
  search a pair, as the program routes). Per query: the CPU time of that process less the CPU
  time of the same call with no pairs (process start and map opening), over the pair count.
- Routino: planetsplitter makes its database from the same file; routino-router
  --transport=motorcar --shortest, one process a pair (its library is not installed, so it runs
  as the program). Per query: the CPU time of that process less the CPU time of the same call
  for a trivial route (two neighbouring nodes on a car road: process start, database load and a
  search of one step); the CPU time of `routino-router --help` alone is told beside it.
- Route lengths: ours (the search cost less its last link of 1 m) against the length of
  Routino's route along its points, within 2 % as tests/tools/mapmaker_routes.py checks.
- Frames: kestrun-render-map MAP --repeat 20 at the network's centre at a few levels, plain and
  --smooth: p95 of the frame times it prints (thread CPU time), and its peak memory.
  A size whose frames fail (the tool's exit status or no frame line) shows "-" for them.
Every process runs pinned to one core (taskset -c CORE); every timing is the fastest of
--repeats runs (the machine may be loaded; CPU times, not wall times, are taken).

    bench/route_scale_run.py --bin build/bin --work /tmp/DIR [--sides 100,320,1000] [--core 3]
"""
import argparse
import json
import math
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
import mapmaker_routes as mr  # noqa: E402  (grid_town, metres, ROUTINO_EQUAL, RESTRICTED_EXIT)

WORK = [os.devnull]


def run(args, core, out_path=os.devnull):
    """Runs ARGS pinned to CORE; returns (CPU seconds, peak RSS in KiB, exit status, wall seconds)."""
    # The peak memory comes from GNU time: a child forked from here counts this interpreter's
    # pages in its own peak until it runs the program.
    peak = out_path + ".peak" if out_path != os.devnull else os.path.join(WORK[0], "peak.txt")
    with open(out_path, "w") as out:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak, "taskset", "-c", str(core), *args], stdout=out,
                             stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    rss = int(open(peak).read().split()[-1])
    return usage.ru_utime + usage.ru_stime, rss, os.waitstatus_to_exitcode(status), wall


def fastest(args, core, repeats, out_path=os.devnull):
    best = None
    for _ in range(repeats):
        r = run(args, core, out_path)
        if r[2] != 0:
            raise RuntimeError("%s: exit status %d" % (" ".join(args), r[2]))
        best = r if best is None or r[0] < best[0] else best
    return best


def read_nodes(path):
    """OSM id -> (lat, lon), and the road element count (consecutive node pairs along ways)."""
    nodes, elements = {}, 0
    node_re = re.compile(r'<node id="(\d+)" lat="([-0-9.]+)" lon="([-0-9.]+)"')
    with open(path) as f:
        for line in f:
            m = node_re.match(line)
            if m:
                nodes[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
            elif line.startswith("<way"):
                elements += line.count("<nd ") - 1
    return nodes, elements


def parse_routes(path):
    out = []
    for line in open(path):
        w = line.split()
        out.append((int(w[0]), [int(v) for v in w[2:]]))
    return out


def routino_args(rdir, a, b):
    return ["routino-router", "--dir=" + rdir, "--transport=motorcar", "--shortest", "--exact-nodes-only",
            "--output-text-all", "--output-stdout", "--quiet", *mr.ROUTINO_EQUAL,
            "--lat1=%.7f" % a[0], "--lon1=%.7f" % a[1], "--lat2=%.7f" % b[0], "--lon2=%.7f" % b[1]]


def routino_length(path):
    points = [tuple(map(float, l.split("\t")[:2])) for l in open(path) if l.strip() and not l.startswith("#")]
    return sum(mr.metres(p, q) for p, q in zip(points, points[1:])) if points else None


def measure(side, a):
    work, binp, core = a.work, a.bin, a.core
    osm = os.path.join(work, "grid-%d.osm" % side)
    if not os.path.exists(osm):
        mr.grid_town(osm, 7, side)
    nodes, elements = read_nodes(osm)
    res = {"side": side, "elements": elements}
    map_path = os.path.join(work, "grid-%d.qm2" % side)
    ids_path = os.path.join(work, "grid-%d.ids" % side)
    cpu, rss, rc, _ = run([os.path.join(binp, "kestrun-mapmaker"), "--quiet", "--node-ids", ids_path, osm, map_path],
                          core)
    if rc != 0:
        raise RuntimeError("kestrun-mapmaker failed on %s" % osm)
    res.update(maker_s=cpu, maker_rss_mib=rss / 1024)
    ids = [int(l) for l in open(ids_path)]
    route = os.path.join(binp, "kestrun-route")
    out = os.path.join(work, "routes.txt")

    # Car-reachable pairs: random node pairs our search routes without crossing a closed stretch.
    rng = random.Random(side)
    pairs = []
    while len(pairs) < a.pairs:
        trial = [(rng.randrange(len(ids)), rng.randrange(len(ids))) for _ in range(a.pairs)]
        trial = [p for p in trial if p[0] != p[1]]
        run([route, "route", map_path, "distance=1", "uturns=0", *[str(v) for p in trial for v in p]], core, out)
        for p, (cost, _) in zip(trial, parse_routes(out)):
            if 0 <= cost < mr.RESTRICTED_EXIT and len(pairs) < a.pairs:
                pairs.append(p)
    words = [str(v) for p in pairs for v in p]
    base = fastest([route, "route", map_path, "distance=1", "uturns=0"], core, a.repeats)
    full = fastest([route, "route", map_path, "distance=1", "uturns=0", *words], core, a.repeats, out)
    routes = parse_routes(out)
    res.update(ours_open_ms=base[0] * 1e3, ours_ms=(full[0] - base[0]) * 1e3 / len(pairs),
               ours_route_rss_mib=full[1] / 1024, pairs=len(pairs),
               mean_route_m=sum(c - 1 for c, _ in routes) / len(routes))

    if side in a.routino:
        rdir = os.path.join(work, "routino-%d" % side)
        os.makedirs(rdir, exist_ok=True)
        cpu, rss, rc, _ = run(["planetsplitter", "--dir=" + rdir, "--prune-none", osm], core)
        res.update(splitter_s=cpu, splitter_rss_mib=rss / 1024)
        point = lambda v: nodes[ids[v]]
        # The trivial route: the first step of our first route, two neighbours on a car road.
        step = routes[0][1][:2]
        rout = os.path.join(work, "routino.txt")
        trivial = fastest(routino_args(rdir, point(step[0]), point(step[1])), core, a.repeats * 3, rout)
        helpcpu = fastest(["routino-router", "--help"], core, a.repeats * 3)
        per, near, found, worst, rrss, apart = [], 0, 0, 0.0, 0, []
        for (s, t), (cost, _) in zip(pairs, routes):
            r = fastest(routino_args(rdir, point(s), point(t)), core, a.repeats, rout)
            theirs = routino_length(rout)
            rrss = max(rrss, r[1])
            per.append(r[0] - trivial[0])
            if theirs is None:
                continue
            found += 1
            err = abs((cost - 1) - theirs) / max(theirs, 1.0)
            worst = max(worst, err)
            near += err <= 0.02
            if err > 0.02:
                apart.append((ids[s], ids[t], cost - 1, round(theirs, 1)))
        res.update(routino_ms=sum(per) * 1e3 / len(per), routino_trivial_ms=trivial[0] * 1e3,
                   routino_help_ms=helpcpu[0] * 1e3, routino_rss_mib=rrss / 1024, routino_found=found,
                   within_2pc=near, worst_pc=worst * 100, apart=apart)
        res["ratio"] = res["ours_ms"] / res["routino_ms"]

    # Frames at the centre of the network.
    lat = 48.1 + side / 2 * 0.0012
    lon = 11.5 + side / 2 * 0.0012
    frames = {}
    render = os.path.join(binp, "kestrun-render-map")
    fout = os.path.join(work, "frame.txt")
    for level in a.levels:
        for smooth in (False, True):
            best, rss = None, 0
            for _ in range(a.repeats):
                args = [render, map_path, "--centre", "%.6f,%.6f" % (lat, lon), "--level", str(level), "--repeat", "20",
                        "--out", os.path.join(work, "frame.png")] + (["--smooth"] if smooth else [])
                _, r, rc, _ = run(args, core, fout)
                line = [l for l in open(fout) if l.startswith("frame_ms")]
                if rc != 0 or not line:
                    break
                p95 = float(line[0].split()[3])  # frame_ms COUNT P50 P95 MAX
                best = p95 if best is None else min(best, p95)
                rss = max(rss, r)
            frames["%d%s" % (level, "s" if smooth else "")] = best
            res["render_rss_mib"] = max(res.get("render_rss_mib", 0), rss / 1024)
    res["frame_p95_ms"] = frames
    return res


def growth(rows, key):
    pts = [(math.log(r["elements"]), math.log(r[key])) for r in rows if r.get(key)]
    if len(pts) < 2:
        return None
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    return sum((x - mx) * (y - my) for x, y in pts) / sum((x - mx) ** 2 for x, _ in pts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--sides", default="100,320,1000")
    p.add_argument("--routino", default="320,1000", help="sides also routed by Routino")
    p.add_argument("--levels", default="5,8,10", help="street, district, town")
    p.add_argument("--core", type=int, default=3)
    p.add_argument("--pairs", type=int, default=200)
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--json")
    a = p.parse_args()
    a.routino = [int(v) for v in a.routino.split(",") if v]
    a.levels = [int(v) for v in a.levels.split(",") if v]
    os.makedirs(a.work, exist_ok=True)
    WORK[0] = a.work
    rows = []
    for side in [int(v) for v in a.sides.split(",")]:
        rows.append(measure(side, a))
        print(json.dumps(rows[-1]), flush=True)
    print("\n| elements | maker s | maker MiB | route ms/query | route MiB | Routino ms/query | ratio | within 2 % |"
          " render MiB | " + "".join("p95 L%s | " % k for k in rows[0]["frame_p95_ms"]))
    for r in rows:
        print("| %d | %.1f | %.0f | %.3f | %.0f | %s | %s | %s | %.0f | %s |" % (
            r["elements"], r["maker_s"], r["maker_rss_mib"], r["ours_ms"], r["ours_route_rss_mib"],
            "%.3f" % r["routino_ms"] if "routino_ms" in r else "-", "%.2f" % r["ratio"] if "ratio" in r else "-",
            "%d/%d" % (r["within_2pc"], r["routino_found"]) if "ratio" in r else "-", r.get("render_rss_mib", 0),
            " | ".join("-" if v is None else "%.2f" % v for v in r["frame_p95_ms"].values()) or "-"))
    print("growth exponent (log time / log elements): route %.2f, maker %.2f, route memory %.2f" % (
        growth(rows, "ours_ms") or 0, growth(rows, "maker_s") or 0, growth(rows, "ours_route_rss_mib") or 0))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
