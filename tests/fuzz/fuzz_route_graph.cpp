#include "support/EdgeListMap.h"

#include "map/route/RouteSearch.h"
#include "os/sys/Progress.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The input is a road graph of an edge-list map: a node count, links (source, target,
// cost word with its forbidden bit, restricted flag), forbidden turns, borders and targets,
// then options. The search must end within its label bound and never touch memory it
// does not own.
namespace {

class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint32_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= byte() << (8 * i);
        return v;
    }
    bool done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in(data, size);
    const uint32_t nodes = 1 + in.byte() % 64;
    EdgeListMap map(nodes);
    const uint32_t links = in.byte();
    for (uint32_t i = 0; i < links && !in.done(); ++i) {
        const uint32_t source = in.byte() % nodes;
        // Targets may lie outside the graph or name synthetic ids.
        const uint32_t t = in.byte();
        const uint32_t target = t < 200 ? t % nodes : (t < 230 ? t : 0xFFFFFFFF - (t - 230));
        const uint32_t costWord = in.word();
        map.addEdge(source, target, costWord & 0x7FFFFFFF, costWord >> 31);
    }
    const uint32_t turns = in.byte() % 16;
    for (uint32_t i = 0; i < turns && !map.edges.empty(); ++i) {
        const uint32_t node = in.byte() % nodes;
        map.forbidTurn(node, in.byte() % map.edges.size(), in.byte() % map.edges.size());
    }
    // Restriction indexes past the groups and node counts the map misreports.
    if (in.byte() & 1)
        map.nodes[in.byte() % nodes].restrictions = int32_t(in.byte());
    const uint32_t reported = in.byte();
    if (reported & 0x80)
        map.reportedNodeCount = reported & 0x7F;
    for (uint32_t i = in.byte() % 4; i > 0; --i)
        map.nodes[in.byte() % nodes].border = true;
    std::vector<LocatedPoint> targets(1 + in.byte() % 3);
    for (LocatedPoint& target : targets) {
        const uint32_t count = in.byte() % 3;
        std::vector<std::pair<uint32_t, uint32_t>> from;
        for (uint32_t k = 0; k < count; ++k)
            from.push_back({in.byte() % (nodes + 2), in.word() & 0x7FFFFFFF});
        target = locatedPoint(false, from, {}, 200000 + uint32_t(&target - targets.data()) * 8);
    }
    std::vector<const LocatedPoint*> pointers;
    for (const LocatedPoint& t : targets)
        pointers.push_back(&t);
    TrafficOptions options;
    options.avoidUTurns = uint8_t(in.byte() & 1);
    options.headingKnown = uint8_t(in.byte() & 1);
    options.heading = float(in.word() % 720) - 180.0f;
    const bool fromLocation = in.byte() & 1;
    LocatedPoint start = locatedPoint(true, {{in.byte() % (nodes + 2), in.word() & 0x7FFFFFFF}});
    RefHandle search = fromLocation
        ? route::RouteSearch::fromLocation(map, start, options, nullptr, nullptr, pointers)
        : route::RouteSearch::fromNode(map, in.byte() % (nodes + 2), options, nullptr, nullptr, pointers);
    if (search.empty())
        return 0;
    // Every label is settled at most once per state: the search must end well within this.
    for (uint32_t steps = 0; search->isValid() && search->current()->node != route::noNode; ++steps) {
        if (steps > 100000)
            __builtin_trap();
        search->next();
    }
    if (search->isValid() && search->current()->result) {
        const std::vector<const route::SearchNode*> path = search->current()->result->path();
        if (path.empty() || path.size() > 100000)
            __builtin_trap();
    }
    return 0;
}
