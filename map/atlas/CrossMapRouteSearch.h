#pragma once

#include "map/MapTypes.h"
#include "map/RoadGraphTypes.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"

#include <cstdint>
#include <memory>
#include <vector>

class Map;
class OnlineDataLayer;

namespace os {
class Progress;
}

namespace route {
class RouteSearchResult;
struct RoadPosition;
}

// One leg of an atlas route before it is built: it makes the leg's route object in its
// component map once, on request.
class AtlasLegPart : public os::RefCounted {
public:
    virtual ~AtlasLegPart() = default;
    // The leg's route object (the caller owns it), or null.
    virtual RouteObject* buildRoute() = 0;
};

// A leg found by a route search: the search result's path, built by its map.
class SearchLegPart final : public AtlasLegPart {
public:
    explicit SearchLegPart(os::RefPtr<route::RouteSearchResult> result);
    ~SearchLegPart() override;
    RouteObject* buildRoute() override;
    route::RouteSearchResult* result() const { return m_result.get(); }

private:
    os::RefPtr<route::RouteSearchResult> m_result;
};

// A leg whose route object is already built; handed out once.
class ReadyRoutePart final : public AtlasLegPart {
public:
    explicit ReadyRoutePart(RouteObject* route);
    ~ReadyRoutePart() override;
    RouteObject* buildRoute() override;

private:
    os::OwnedPtr<RouteObject> m_route;
};

using RoutePartList = std::vector<os::RefPtr<AtlasLegPart>>;

// One component map's node of a junction between maps: its atlas id (map index << 26 |
// local id), whether it is the node of the map's transit graph (1) or of its detailed
// graph (0), and the table's second flag bit (boundBit): the node of the detailed graph
// through which the cost bound may lead a leg.
struct JunctionMember {
    static constexpr uint8_t boundBit = 1;

    uint32_t node = 0xFFFFFFFF;
    uint8_t transit = 0;
    uint8_t flags = 0;
};

// What the cross-map search asks of the atlas: its component maps opened for routing,
// their levels and graphs, the junction table and the per-map traffic sources.
class CrossMapAtlas {
public:
    virtual ~CrossMapAtlas() = default;
    // The component map opened with its road sections; null when it cannot be opened or is
    // not routable.
    virtual Map* routingMap(uint32_t mapIndex) = 0;
    virtual bool mapHasTransitGraph(uint32_t mapIndex) = 0;
    // The road-graph level from the atlas index; 0 for a map that is not routable.
    virtual uint32_t roadGraphLevel(uint32_t mapIndex) = 0;
    virtual bool isLowerLevelMap(uint32_t mapIndex) = 0;
    // The entries, in table order, of the junction that holds the atlas node id as a node
    // of its map's transit (1) or detailed (0) graph; false when the node is no junction.
    virtual bool junctionEntries(uint32_t atlasNode, uint8_t transit, std::vector<JunctionMember>& out) = 0;
    // False when the atlas has no junction table.
    virtual bool hasJunctionTable() = 0;
    // The atlas ids of map k's detailed-graph nodes that are junctions, in table order;
    // false when the table lists none (then no cost bound is made).
    virtual bool mapJunctions(uint32_t mapIndex, std::vector<uint32_t>& out);
    // The point of a junction given by one of its members; by default that member's road
    // node in its map. False when it has none.
    virtual bool junctionPoint(uint32_t atlasNode, gfx::Point& out);
    // The traffic source for one component map, or null.
    virtual std::unique_ptr<OnlineDataLayer> trafficSource(OnlineDataLayer* layer, uint32_t mapIndex) = 0;
};

// What one cross-map search did, for tests and benchmarks.
struct CrossMapSearchStats {
    // One leg of the route: its map, the local nodes it runs between (0xFFFFFFFF for the
    // start location and the targets) and its cost.
    struct Leg {
        uint32_t mapIndex = 0;
        uint32_t from = 0xFFFFFFFF;
        uint32_t to = 0xFFFFFFFF;
        uint32_t cost = 0;
    };
    uint32_t mapSearches = 0;
    uint32_t records = 0;
    // Labels the map searches took from their open sets, over all of them.
    uint64_t settledLabels = 0;
    std::vector<Leg> legs;
};

// A Dijkstra search over the junctions between component maps, each expansion a route
// search in one map from the junction to the border nodes it reaches (and, in the
// destination map, to the targets). start is in the local form of startMap, the targets
// in that of destinationMap; they must outlive the parts. On success parts and maps hold
// the legs from start to destination and their component maps.
bool crossMapRouteSearch(CrossMapAtlas& atlas, uint32_t startMap, const LocatedPoint& start, uint32_t destinationMap,
    const std::vector<const LocatedPoint*>& targets, const TrafficOptions* options, OnlineDataLayer* traffic,
    os::Progress* progress, RoutePartList& parts, std::vector<uint32_t>& maps,
    const route::RoadPosition* destination, CrossMapSearchStats* stats = nullptr);

// An upper bound of the cross-map route's cost, or 0xFFFFFFFF for none: a Dijkstra over
// the junction points with straight-line costs (plus each point's distance from the line
// from the start to the first target) picks a chain of junctions, whose legs the maps then
// price with their own searches; the bound is their sum + 1. None within one map, without
// a junction table, when a leg has no route, leaves its map or runs in a transit map.
uint32_t crossMapCostBound(CrossMapAtlas& atlas, uint32_t startMap, const LocatedPoint& start,
    uint32_t destinationMap, const std::vector<const LocatedPoint*>& targets, const TrafficOptions* options,
    OnlineDataLayer* traffic);
