/*
 * Finds the cheapest route between two atlas nodes by growing labels from both ends, then turns
 * the result into edges and finally into legs per component map. run must come first: it fills the
 * records in m_state that path and labelOf read later. Both sides index their records by the one
 * slot number the graph keeps per node, so a slot may hold a label on one side only. hierarchyLegs
 * works without the search state and needs just the finished path and the graph.
 */
#include "map/atlas/HierarchySearch.h"

#include "map/Map.h"
#include "map/atlas/MapObjectId.h"

HierarchySearch::HierarchySearch(RouteHierarchyGraph& graph)
    : m_graph(graph)
    , m_state(graph)
{
}

uint32_t HierarchySearch::run(uint32_t start, uint32_t destination)
{
    bool done[2] = {false, false};
    const uint32_t origins[2] = {start, destination};
    for (uint32_t side = 0; side < 2; ++side) {
        if (origins[side] == none)
            continue;
        // A zero index means no label was made; that side's heap then stays empty and the other
        // side works alone.
        const uint32_t index = m_state.relax(side, 0, origins[side]);
        if (index == 0)
            continue;
        SearchRecord& r = m_state.record(side, index);
        // The origin is its own parent, which is the mark path() stops at.
        r.fields[parentField] = origins[side];
        r.fields[edgeField] = none;
        r.fields[hopsField] = 0;
        r.fields[lengthField] = 0;
    }
    uint32_t side = 0;
    for (;;) {
        // A finished side hands every turn to the other; otherwise the turn changes only if the
        // other heap has entries. With both origins labelled, the destination side therefore moves
        // first.
        if (done[1])
            side = 0;
        else if (done[0])
            side = 1;
        else if (!m_state.heap(1 - side).empty())
            side = 1 - side;
        if (m_state.heap(side).empty())
            break;
        const uint32_t index = m_state.heap(side).popMinimum();
        MeetingEntry entry;
        entry.record = index;
        m_state.tryMeet(side, entry);
        expand(side, index);
        const IndexedRecordHeap<SearchRecord>& heap = m_state.heap(side);
        // An emptied heap counts as key none, which exceeds any finite best cost and finishes the
        // side. While no meeting exists the best cost is none too, so nothing is greater and the
        // search goes on. A label equal to the best cost is still expanded.
        const uint32_t next = heap.empty() ? none : heap.entry(1).key;
        if (next > m_state.bestCost())
            done[side] = true;
        if (done[0] && done[1])
            break;
    }
    // Emptying the heaps sets heapPos of the leftover records back to 0; the records themselves
    // stay for path() and labelOf().
    for (uint32_t s = 0; s < 2; ++s)
        while (m_state.heap(s).popLast() != 0) {
        }
    return m_state.bestCost();
}

void HierarchySearch::expand(uint32_t side, uint32_t index)
{
    // A copy, so that it stays valid if relax grows the record vector; r below is likewise fetched
    // only after relax.
    const SearchRecord here = m_state.record(side, index);
    const uint8_t use = side == 0 ? HierarchyEdge::fromStart : HierarchyEdge::fromDestination;
    m_graph.edges(here.node, m_edges);
    for (const HierarchyEdge& e : m_edges) {
        // Going straight back over the edge that led here can't lower a cost, and the use flag
        // must admit this side's direction.
        if (e.id == here.fields[edgeField] || !(e.uses & use))
            continue;
        const uint32_t other = e.from == here.node ? e.to : e.from;
        if (other == here.node)
            continue;
        // Summed in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look cheap. Sums from
        // none upwards are dropped, as none marks a missing label.
        const uint64_t cost = uint64_t(here.cost) + e.searchCost();
        if (cost >= none)
            continue;
        const uint32_t reached = m_state.relax(side, uint32_t(cost), other);
        if (reached == 0)
            continue;
        SearchRecord& r = m_state.record(side, reached);
        r.fields[parentField] = here.node;
        r.fields[edgeField] = e.id;
        r.fields[hopsField] = here.fields[hopsField] + 1;
        r.fields[lengthField] = here.fields[lengthField] + e.searchLength();
    }
}

// Refills m_edges, so it must not be called while expand is looping over that list. An edge the
// node doesn't list counts as run in its own direction.
bool HierarchySearch::ownDirection(uint32_t node, uint32_t edge)
{
    m_graph.edges(node, m_edges);
    for (const HierarchyEdge& e : m_edges)
        if (e.id == edge)
            return e.from == node;
    return true;
}

// Walks the parents from the meeting node on each side. With edges a, b up to the meeting and c, d
// after it, the start side collects b, a and is inserted reversed, the destination side appends c,
// d, giving a, b, c, d. A broken chain on either side yields an empty path, never half of one.
std::vector<HierarchySearch::PathStep> HierarchySearch::path()
{
    std::vector<PathStep> out;
    const uint32_t meeting = m_state.meetingNode();
    if (m_state.bestCost() == none || meeting == none)
        return out;
    // Each side's labels lead back to its origin, whose parent is itself; the walk is bound
    // by the label count.
    for (uint32_t side = 0; side < 2; ++side) {
        std::vector<PathStep> steps;
        uint32_t node = meeting;
        const uint32_t most = m_state.heap(side).records().size();
        bool atOrigin = false;
        for (uint32_t guard = 0; guard <= most && !atOrigin; ++guard) {
            const uint32_t index = m_graph.recordSlot(node);
            // The slot may come from the other side's label, so it can lie beyond this side's
            // records or name one whose cost is still none.
            if (index == 0 || index >= m_state.heap(side).records().size())
                return {};
            const SearchRecord& r = m_state.record(side, index);
            if (r.cost == SearchRecord::none)
                return {};
            if (r.fields[parentField] == node) {
                atOrigin = true;
                break;
            }
            // From the start the route runs parent -> node; towards the destination node ->
            // parent.
            const uint32_t edge = r.fields[edgeField];
            const uint32_t leaving = side == 0 ? r.fields[parentField] : node;
            steps.push_back({edge, ownDirection(leaving, edge)});
            node = r.fields[parentField];
        }
        if (!atOrigin)
            return {};
        if (side == 0)
            out.insert(out.begin(), steps.rbegin(), steps.rend());
        else
            out.insert(out.end(), steps.begin(), steps.end());
    }
    return out;
}

bool HierarchySearch::labelOf(uint32_t side, uint32_t node, uint32_t& cost, uint32_t& hops, uint32_t& length)
{
    const uint32_t index = m_graph.recordSlot(node);
    // side is tested first, since heap(side) exists for 0 and 1 only. On false the three outputs
    // stay as they were.
    if (side > 1 || index == 0 || index >= m_state.heap(side).records().size())
        return false;
    const SearchRecord& r = m_state.record(side, index);
    if (r.cost == SearchRecord::none)
        return false;
    cost = r.cost;
    hops = r.fields[hopsField];
    length = r.fields[lengthField];
    return true;
}

namespace {

// The far end of the path's edge from node, or none when the node lists no such edge.
uint32_t farEnd(RouteHierarchyGraph& graph, uint32_t node, uint32_t edge, std::vector<HierarchyEdge>& edges)
{
    graph.edges(node, edges);
    for (const HierarchyEdge& e : edges)
        if (e.id == edge)
            return e.from == node ? e.to : e.from;
    return HierarchySearch::none;
}

}  // namespace

// Example: from map 3 the path runs over node p (map 3), an index node and node q (map 5). The
// first leg is start to p in map 3, the second p's point to the destination in map 5. An empty
// path gives one leg in startMap. On false, out may already hold earlier legs.
bool hierarchyLegs(RouteHierarchyGraph& graph, HierarchyLegMaps& maps, uint32_t startNode,
    const std::vector<HierarchySearch::PathStep>& path, uint32_t startMap, const route::RoadPosition& start,
    uint32_t destinationMap, const route::RoadPosition& destination, std::vector<HierarchyLegRequest>& out)
{
    constexpr uint32_t indexMap = MapObjectId::indexRecordsMapIndex();
    out.clear();
    std::vector<HierarchyEdge> edges;
    route::RoadPosition from = start;
    uint32_t current = startMap;
    uint32_t at = startNode;
    for (size_t i = 0; i < path.size(); ++i) {
        const uint32_t next = farEnd(graph, at, path[i].edge, edges);
        if (next == HierarchySearch::none)
            return false;
        // Cuts only on stepping from the current map into the index, so edges inside a map add no
        // leg.
        if (MapObjectId::mapIndexOf(next) == indexMap && MapObjectId::mapIndexOf(at) == current &&
            current != indexMap) {
            Map* map = maps.routingMap(current);
            if (!map)
                return false;
            gfx::Point point;
            map->roadNodePoint(at & MapObjectId::localMask, point);
            const route::RoadPosition there = route::RoadPosition::at(point);
            out.push_back({current, map, from, there});
            from = there;
            // The next leg runs in the map the path goes on into.
            if (i + 1 < path.size()) {
                const uint32_t beyond = farEnd(graph, next, path[i + 1].edge, edges);
                if (beyond == HierarchySearch::none)
                    return false;
                current = MapObjectId::mapIndexOf(beyond);
            } else {
                current = indexMap;
            }
        }
        at = next;
    }
    const uint32_t last = current == indexMap ? destinationMap : current;
    Map* map = maps.routingMap(last);
    if (!map)
        return false;
    out.push_back({last, map, from, destination});
    return true;
}
