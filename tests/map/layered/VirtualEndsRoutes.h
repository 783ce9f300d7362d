#pragma once

#include "map/layered/MapLayer.h"
#include "map/layered/RoadPositions.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <ostream>

namespace layeredmaptest {

// One line per candidate for virtualEndsRoutesPython: kind ('S' start, 'D' destination),
// pair, the element's first and end node, time, metres along, length, the two direction
// flags and the element.
inline void writeRouteCandidates(std::ostream& out, char kind, uint32_t pair, MapLayer& layer,
    const os::Vector<layered::RoadCandidate>& candidates)
{
    for (const layered::RoadCandidate& c : candidates)
        out << kind << " " << pair << " " << layer.startNode(c.element) << " " << c.element.endNode << " "
            << c.element.time << " " << c.along << " " << c.element.length << " " << int(c.element.forwardOk) << " "
            << int(c.element.backwardOk) << " " << c.element.index << "\n";
}

// The python3-networkx side of the route tests between road positions, to follow a part
// that fills the DiGraph g, ends (pair -> candidate tuples as writeRouteCandidates writes
// them, the kind first) and count: per pair, the cheapest route from a virtual start to a
// virtual destination joined by the candidates' partial element costs, or the same-element
// way when cheaper; -1 without either.
inline const char* const virtualEndsRoutesPython = R"(
def add(h, a, b, c):
    if not h.has_edge(a, b) or h[a][b]['weight'] > c: h.add_edge(a, b, weight=c)
for i in range(count):
    cands = ends.get(i, [])
    for (k, first, end, time, along, length, fwd, bwd, e) in cands:
        part0 = time * along // length if length else 0
        part1 = time * (length - along) // length if length else 0
        if k == 'S':
            if bwd: add(g, 'S', first, part0)
            if fwd: add(g, 'S', end, part1)
        else:
            if fwd: add(g, first, 'D', part0)
            if bwd: add(g, end, 'D', part1)
    best = None
    try: best = nx.dijkstra_path_length(g, 'S', 'D')
    except (nx.NetworkXNoPath, nx.NodeNotFound): pass
    for s in cands:
        for d in cands:
            if s[0] != 'S' or d[0] != 'D' or s[8] != d[8]: continue
            time, length = s[3], s[5]
            ok = s[6] if d[4] >= s[4] else s[7]
            if not ok or length == 0: continue
            c = time * abs(d[4] - s[4]) // length
            if best is None or c < best: best = c
    print(-1 if best is None else best)
    for v in ('S', 'D'):
        if g.has_node(v): g.remove_node(v)
)";

}  // namespace layeredmaptest
