#pragma once

#include "gfx/geometry/Point.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/AtlasLinkTable.h"
#include "map/atlas/EmbeddedRoadGraphSource.h"
#include "map/atlas/MapObjectId.h"
#include "map/layered/RouteSearchCore.h"

#include <cstdint>
#include <vector>

class Atlas;
class RoadGraphReader;
class RouteNodeFilter;

// The atlas's source of road-graph readers for the cross-map route search: the readers of
// the copies in its index, made with the options of the calculation.
class AtlasRoadGraphSource : public EmbeddedRoadGraphSource {
public:
    // Default options.
    explicit AtlasRoadGraphSource(Atlas& atlas);
    AtlasRoadGraphSource(Atlas& atlas, const TrafficOptions& options);
    // Null for a map without a "QTTR" copy.
    RoadGraphReader* roadGraph(uint32_t mapIndex) override;

    const TrafficOptions& options() const { return m_options; }

private:
    Atlas* m_atlas;
    TrafficOptions m_options;
};

// Gives, per component map, the node filter a route end hands to Map::routeCostToNode.
class RouteNodeFilterSource {
public:
    virtual ~RouteNodeFilterSource();
    // An owned filter, or null.
    virtual RouteNodeFilter* filterFor(uint32_t mapIndex) = 0;
};

// Collects the border nodes of one component map from the road link table as atlas ids.
class BorderNodeCollector : public LinkMemberVisitor {
public:
    BorderNodeCollector(uint32_t mapIndex, std::vector<uint32_t>& out)
        : m_mapIndex(mapIndex)
        , m_out(&out)
    {
    }
    bool visitMember(uint32_t localNode) override
    {
        m_out->push_back(MapObjectId::make(m_mapIndex, localNode));
        return true;
    }

private:
    uint32_t m_mapIndex;
    std::vector<uint32_t>* m_out;
};

// Passes a component map's search reports on with its ids joined to the map index.
class RoadElementVisitorAdapter : public RouteSearchVisitor {
public:
    RoadElementVisitorAdapter(uint32_t mapIndex, RouteSearchVisitor& visitor)
        : m_mapIndex(mapIndex)
        , m_visitor(&visitor)
    {
    }
    bool settledNode(uint32_t node, uint32_t from, uint32_t directedElement, uint32_t cost) override
    {
        return m_visitor->settledNode(join(node), join(from), join(directedElement), cost);
    }
    void edge(uint32_t fromNode, uint32_t directedElement, uint32_t time, uint32_t costSoFar) override
    {
        m_visitor->edge(join(fromNode), join(directedElement), time, costSoFar);
    }

private:
    uint32_t join(uint32_t id) const { return MapObjectId::make(m_mapIndex, id); }

    uint32_t m_mapIndex;
    RouteSearchVisitor* m_visitor;
};

// Metres from the point to the nearest point of the polygon's ring, in the plane scaled by
// the cosine of the point's latitude; 1e15 for a polygon without points. The first edge
// is kept against later ones at the same distance.
float polygonBoundaryDistance(const gfx::Point& point, const gfx::Point* polygon, uint32_t count);
// The distance from p to the segment a-b in latitude-scaled map units, rounded down, plus
// add.
int32_t segmentDistanceUnits(const gfx::Point& a, const gfx::Point& b, const gfx::Point& p, int32_t add);
