#pragma once

#include "NeutralMap.h"

#include "map/RoadGraphTypes.h"
#include "map/route/RouteSearch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// A road graph held as an edge list: the route search's double of a map. Link ids are the
// edge indexes; a node's links are its edges in the order added.
class EdgeListMap : public NeutralMap, public route::TurnRestrictionReader {
public:
    struct Edge {
        uint32_t source = 0;
        uint32_t target = 0;
        uint32_t cost = 1;
        // Restricted access (attribute bit 6): forbidden under every option.
        bool restricted = false;
    };
    struct Node {
        gfx::Point point;
        bool border = false;
        // The restriction group of the node (-1: none).
        int32_t restrictions = -1;
        std::vector<uint32_t> edges;
    };

    explicit EdgeListMap(uint32_t nodeCount = 0)
        : NeutralMap(MapLocation())
        , nodes(nodeCount)
    {
    }

    uint32_t addEdge(uint32_t source, uint32_t target, uint32_t cost, bool restricted = false)
    {
        edges.push_back({source, target, cost, restricted});
        if (source < nodes.size())
            nodes[source].edges.push_back(uint32_t(edges.size() - 1));
        return uint32_t(edges.size() - 1);
    }
    // Both directions; answers the forward edge (the backward one is the next id).
    uint32_t addRoad(uint32_t a, uint32_t b, uint32_t cost)
    {
        const uint32_t forward = addEdge(a, b, cost);
        addEdge(b, a, cost);
        return forward;
    }
    // Forbids the turn from edge in onto edge out at node.
    void forbidTurn(uint32_t node, uint32_t in, uint32_t out)
    {
        if (nodes[node].restrictions < 0) {
            nodes[node].restrictions = int32_t(groups.size());
            groups.emplace_back();
        }
        groups[size_t(nodes[node].restrictions)].push_back({in, 1, out, 1});
    }

    // The node count the map reports; by default the node table's size.
    uint32_t reportedNodeCount = 0xFFFFFFFF;
    uint32_t roadNodeCount() override
    {
        return reportedNodeCount != 0xFFFFFFFF ? reportedNodeCount : uint32_t(nodes.size());
    }
    uint32_t maxNodeLinks() override
    {
        size_t most = 0;
        for (const Node& n : nodes)
            most = std::max(most, n.edges.size());
        return uint32_t(most);
    }
    // The largest turn set the map reports; by default that of its groups.
    uint32_t reportedMaxTransitions = 0xFFFFFFFF;
    uint32_t maxNodeTransitions() override
    {
        if (reportedMaxTransitions != 0xFFFFFFFF)
            return reportedMaxTransitions;
        size_t most = 0;
        for (const auto& g : groups)
            most = std::max(most, g.size());
        return uint32_t(most);
    }
    uint32_t roadElementLinks(uint32_t, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions*) override
    {
        ++expansions;
        if (nodeId >= nodes.size())
            return 0;
        const Node& n = nodes[nodeId];
        if (header) {
            header->border = n.border;
            header->transitionSet = n.restrictions;
            header->x = n.point.x;
            header->y = n.point.y;
        }
        if (!links)
            return uint32_t(n.edges.size());
        for (uint32_t j = 0; j < n.edges.size(); ++j) {
            const Edge& e = edges[n.edges[j]];
            RoadLink& l = links[j];
            l = RoadLink();
            l.geometry = n.edges[j];
            l.source = e.source;
            l.target = e.target;
            l.cost = e.cost | (e.restricted ? RoadLink::forbidden : 0);
            l.attributes = e.restricted ? 0x40 : 0;
            l.index = n.edges[j];
        }
        return uint32_t(n.edges.size());
    }
    bool findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing, const RoadTransition* transitions,
        uint32_t count) override
    {
        const uint32_t incoming = arrival ? arrival->link : 0xFFFFFFFF;
        for (uint32_t i = 0; i < count; ++i)
            if (transitions[i].incoming == incoming && transitions[i].outgoing == outgoing.index)
                return true;
        return false;
    }
    void roadNodePoint(uint32_t nodeId, gfx::Point& point) override
    {
        if (nodeId < nodes.size())
            point = nodes[nodeId].point;
    }
    uint32_t readTurnRestrictions(int32_t index, RoadTransition* out, uint32_t capacity) override
    {
        if (index < 0 || size_t(index) >= groups.size())
            return 0;
        const auto& g = groups[size_t(index)];
        const uint32_t n = std::min<uint32_t>(uint32_t(g.size()), capacity);
        std::copy(g.begin(), g.begin() + n, out);
        return n;
    }
    bool nodeHasTurnRestrictions(uint32_t nodeId) override
    {
        return nodeId < nodes.size() && nodes[nodeId].restrictions >= 0;
    }

    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<std::vector<RoadTransition>> groups;
    uint64_t expansions = 0;
};

// A point located on a road: a start whose links lead to the nodes, or a target whose
// links come from them. Each pair is {node, cost}.
inline LocatedPoint locatedPoint(bool start, const std::vector<std::pair<uint32_t, uint32_t>>& links,
    gfx::Point point = {}, uint32_t firstLinkId = 100000)
{
    LocatedPoint p;
    p.point = point;
    for (const auto& [node, cost] : links) {
        PartialLink partial;
        partial.link.source = start ? 0xFFFFFFFF : node;
        partial.link.target = start ? node : 0xFFFFFFFF;
        partial.link.cost = cost;
        partial.link.index = firstLinkId++;
        p.links.push_back(partial);
    }
    return p;
}
