#pragma once

#include "map/atlas/BidirectionalSearchState.h"
#include "map/atlas/MapLegRequest.h"
#include "map/route/RoadPosition.h"

#include <cstdint>
#include <vector>

// An edge of the atlas's route hierarchy as a node's edge list hands it out: a connection
// inside one component map (kind 0, with its cost and length) or a link between equal
// nodes of different maps (any other kind, cost 0). The use flags are those of the node
// whose list holds the edge: the search from the start may leave the node over it
// (fromStart: the route runs from this node to the other end), the search from the
// destination may (fromDestination: the route runs from the other end to this node).
struct HierarchyEdge {
    static constexpr uint8_t insideMap = 0;
    static constexpr uint8_t fromStart = 1;
    static constexpr uint8_t fromDestination = 2;

    uint32_t id = 0;
    uint8_t kind = insideMap;
    uint8_t uses = fromStart | fromDestination;
    uint32_t mapIndex = 0;
    // The edge's own direction runs from `from` to `to` (atlas node ids).
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t cost = 0;
    uint32_t length = 0;

    uint32_t searchCost() const { return kind == insideMap ? cost : 0; }
    uint32_t searchLength() const { return kind == insideMap ? length : 0; }
};

// What the hierarchy search reads of the route hierarchy: each node's edges, and the word
// of the node's record that keeps its label index (SearchNodeSlots).
class RouteHierarchyGraph : public SearchNodeSlots {
public:
    // Replaces out with the node's edges in order; none for an unknown node.
    virtual void edges(uint32_t node, std::vector<HierarchyEdge>& out) = 0;
};

// A bidirectional Dijkstra search over the route hierarchy: the start side and the
// destination side take turns, a node taken on one side that the other has settled offers
// a meeting, and a side is done once its next label costs more than the best meeting.
class HierarchySearch {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    // One edge of the path and whether the route runs it from its `from` end.
    struct PathStep {
        uint32_t edge = 0;
        bool ownDirection = true;
        friend bool operator==(const PathStep&, const PathStep&) = default;
    };

    // The graph's label slots must be clear (the hierarchy's cache reset) for each search.
    explicit HierarchySearch(RouteHierarchyGraph& graph);
    HierarchySearch(const HierarchySearch&) = delete;
    HierarchySearch& operator=(const HierarchySearch&) = delete;

    // The best meeting cost μ from the start node to the destination node (none stays
    // none: that side has no label), or none when the sides did not meet.
    uint32_t run(uint32_t start, uint32_t destination);
    uint32_t meetingNode() const { return m_state.meetingNode(); }
    // The edges from the start to the destination through the meeting node; empty when the
    // sides did not meet or meet at once.
    std::vector<PathStep> path();
    // The hops and accumulated length of a node's label on a side (0 start, 1
    // destination); false when that side has not reached it.
    bool labelOf(uint32_t side, uint32_t node, uint32_t& cost, uint32_t& hops, uint32_t& length);

private:
    enum Field : uint32_t { parentField = 0, edgeField = 1, hopsField = 2, lengthField = 3 };

    void expand(uint32_t side, uint32_t index);
    bool ownDirection(uint32_t node, uint32_t edge);

    RouteHierarchyGraph& m_graph;
    BidirectionalSearchState m_state;
    std::vector<HierarchyEdge> m_edges;
};

// The component maps that the legs of a hierarchy path run in.
class HierarchyLegMaps {
public:
    virtual ~HierarchyLegMaps() = default;
    // The map opened for routing, or null.
    virtual Map* routingMap(uint32_t mapIndex) = 0;
};

using HierarchyLegRequest = MapLegRequest<route::RoadPosition>;

// Cuts a hierarchy path from startNode into legs, one per component map: at every node
// kept in the atlas index (map 62) the leg of the current map ends at the road node the
// path came from, and the next leg starts there in the map of the next edge's far end.
// The last leg ends at the destination (in the destination's map when the path ends on
// an index node). False when an edge of the path is not found or a map cannot be opened.
bool hierarchyLegs(RouteHierarchyGraph& graph, HierarchyLegMaps& maps, uint32_t startNode,
    const std::vector<HierarchySearch::PathStep>& path, uint32_t startMap, const route::RoadPosition& start,
    uint32_t destinationMap, const route::RoadPosition& destination, std::vector<HierarchyLegRequest>& out);
