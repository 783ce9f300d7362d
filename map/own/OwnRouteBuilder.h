#pragma once

#include "map/RoadGraphTypes.h"

#include <cstdint>
#include <vector>

class Qm2Map;
class RoutePart;
class RoutePartFactory;

// What the assembly reads of a finished route search over an own map: the reached nodes
// with their parents, the candidate end nodes and the route points at both ends.
struct RouteSearchResult {
    struct Entry {
        uint32_t node = 0xFFFFFFFF;
        // The link over which the node was reached (none at the start).
        uint32_t link = 0xFFFFFFFF;
        // The two low bits are flags.
        uint32_t cost = 0;
        // The index of the parent entry; none at the start.
        uint32_t parent = 0xFFFFFFFF;
    };
    // Node ids from this count on are the virtual nodes of route points.
    uint32_t nodeCount = 0;
    std::vector<Entry> entries;
    // Entry indexes of the candidate end nodes.
    std::vector<uint32_t> candidates;
    const LocatedPoint* start = nullptr;
    std::vector<const LocatedPoint*> finishes;
};

// Turns the path of a route search into a route part, from the finish back to the start.
class OwnRouteBuilder {
public:
    // Route status words of a failed assembly.
    enum Status : uint32_t { elementNotAppended = 11, manoeuvreNotBuilt = 12, noPath = 15 };

    OwnRouteBuilder(Qm2Map& map, const TrafficOptions& options, const RouteSearchResult& search);

    // The route part, or null: then status holds the reason when one was found (it stays
    // as it was on the secondary graph and for a path of one node).
    RoutePart* build(RoutePartFactory& factory, uint32_t& status);

private:
    bool isVirtual(uint32_t node) const { return node >= m_search.nodeCount; }
    bool appendPartial(const PartialLink& link, RoutePart& part);
    bool walk(const std::vector<RouteSearchResult::Entry>& path, RoutePart& part, uint32_t& status);

    Qm2Map& m_map;
    TrafficOptions m_options;
    const RouteSearchResult& m_search;
};
