#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/common/SpatialIndexReader.h"
#include "map/layered/MapLayer.h"
#include "map/layered/RouteNodeStore.h"
#include "map/layered/RouteSearchCore.h"
#include "os/core/Vector.h"

#include <cstdint>

class LayerFileHeader;

namespace layered {

// A point projected onto a road element of a layered map: the element, the query point,
// the projection with its polyline segment (1 = between the first and second point; 0 on
// the first point itself), one cost factor per direction, the metres along the element
// from its first point and the off-road distance (the root of the squared cosine-scaled
// distance in map units, rounded down).
struct RoadCandidate {
    LayerElement element;
    gfx::Point query;
    gfx::MapPoint projected;
    uint32_t segment = 0;
    uint16_t factors[2] = {1, 1};
    uint32_t along = 0;
    uint32_t offRoad = 0;
    uint32_t spare = 0;
};

}

namespace os {
class InputStream;
}

// A stream from the layer's road spatial index (at the header's spare position) to the end
// of the file; null when the layer has none there.
os::InputStream* openRoadIndex(const LayerFileHeader& file);

// Replaces costs of a route search between road positions. Neither answer may be all ones
// for a position the search should still consider.
class RoadCostHook {
public:
    virtual ~RoadCostHook();
    // The squared distance of a projection onto the element for the side flag (1 start).
    virtual uint64_t projectionDistance(uint32_t element, uint64_t squared, uint32_t side) = 0;
    // The cost of a start's virtual edge to the element's first node (towardFirst 1) or its
    // end node (0).
    virtual uint32_t startEdgeCost(uint32_t element, uint32_t towardFirst, uint32_t cost) = 0;
};

// The road graph of a layered map with virtual nodes and edges after the real ones, kept in
// the node store's own range: virtual node ids from the real node count, virtual edge ids
// from the real element count. The store is not owned.
class VirtualRoadGraph {
public:
    explicit VirtualRoadGraph(RouteNodeStore& store);

    uint32_t firstNode() const { return m_store->first(); }
    uint32_t firstEdge() const { return m_store->elementCount(); }
    uint32_t nodeCount() const { return m_store->denseRange().size(); }
    uint32_t edgeCount() const { return m_store->extraEdges().size(); }
    // A virtual node with the edges (their element word is the edge id); its id.
    uint32_t addNode(const os::Vector<RouteEdgeRecord>& edges);
    // Empties the store: no virtual nodes or edges, no node records.
    void clear();
    const RouteEdgeRecord& edge(uint32_t id) const { return m_store->extraEdges()[id - firstEdge()]; }

private:
    RouteNodeStore* m_store;
};

// The result of a route search between road positions: the start and destination
// candidates the best route uses, the real nodes where it leaves the start element and
// reaches the destination element (index all ones on a same-element route) and the cost.
struct RoadRouteEnds {
    static constexpr uint32_t none = 0xFFFFFFFF;

    layered::RoadCandidate start;
    LayerNode startNode;
    LayerNode destinationNode;
    layered::RoadCandidate destination;
    uint32_t cost = none;
    uint32_t spare = 0;
};

// The route search context of a layered map: locating points on road elements through the
// layer's road spatial index and the bidirectional search between two sets of such
// positions over a virtual road graph. Neither the header nor the layer is owned; the
// layer is read as it prices elements (its route profile).
class LayerRouteContext {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    LayerRouteContext(LayerFileHeader& file, MapLayer& layer);
    LayerRouteContext(const LayerRouteContext&) = delete;
    LayerRouteContext& operator=(const LayerRouteContext&) = delete;

    // Projects the point onto the element; false when the element cannot be driven either
    // way, lies outside a non-empty search box or no segment was examined. With a search
    // box a projection shrinks it to what the next element must beat.
    bool projectOnElement(uint32_t element, const gfx::Point& point, uint32_t side, gfx::Rect* searchBox,
        layered::RoadCandidate& out, gfx::Rect& elementBox);
    // The road positions nearest to the point (side 1 start, 0 destination or via), every
    // one at the smallest off-road distance; their count.
    uint32_t locate(int32_t x, int32_t y, uint32_t side, os::Vector<layered::RoadCandidate>& out);
    // Every hit of the road spatial index, with the bounds of what it found when asked.
    uint32_t listIndex(gfx::Rect* bounds, os::Vector<SpatialIndexReader::Hit>& out);

    uint32_t partialCost(const layered::RoadCandidate& candidate, uint32_t side) const;
    uint32_t search(uint32_t startNode, uint32_t destinationNode);
    uint32_t route(const os::Vector<layered::RoadCandidate>& starts,
        const os::Vector<layered::RoadCandidate>& destinations, RoadRouteEnds& out);
    // The elements of the graph route of the last route call from start to destination;
    // false (out empty) without a graph route.
    bool buildPath(const RoadRouteEnds& ends, os::Vector<LayerElementRef>& out);
    uint32_t routeBetweenPoints(const gfx::Point& start, const gfx::Point& destination, RoadRouteEnds& out);

    VirtualRoadGraph& graph() { return m_graph; }
    RouteSearchCore& core() { return m_core; }
    MapLayer& layer() { return *m_layer; }

    RoadCostHook* costHook = nullptr;
    // Asked with every node a side settles; false ends the search.
    SearchHook* progress = nullptr;

private:
    // The virtual edge by which the side's path from the meeting node leaves its origin.
    uint32_t originEdge(uint32_t side);
    void addCandidateNode(const os::Vector<layered::RoadCandidate>& candidates, bool isStart);

    LayerFileHeader* m_file;
    MapLayer* m_layer;
    RouteNodeStore m_store;
    VirtualRoadGraph m_graph;
    RouteSearchCore m_core;
    os::Vector<RouteEdgeRecord> m_edges;
    uint32_t m_startEdgeBase = 0;
    uint32_t m_destinationEdgeBase = 0;
    uint8_t m_finished[2] = {};
};
