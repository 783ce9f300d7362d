#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/RoadPositions.h"
#include "map/layered/RouteCostBounds.h"
#include "os/core/Vector.h"

#include <cstdint>

class LayerRouteContext;
class LayerStreams;
class LayeredRoadLayer;

// What the hub route collection asks of a layered map's network search: the cost limit of
// a key, the test of a hub node's point against a start candidate, and the candidate
// record of an element at a point. It also keeps the hub routes found, one use of each
// route object.
class NetworkSearch {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    // Neither is owned; both must outlive the search.
    NetworkSearch(LayerStreams& streams, LayeredRoadLayer& roadLayer);
    virtual ~NetworkSearch();
    NetworkSearch(const NetworkSearch&) = delete;
    NetworkSearch& operator=(const NetworkSearch&) = delete;

    // All ones for no limit.
    virtual uint32_t costLimit(uint32_t key) = 0;
    virtual bool acceptsHubPoint(const gfx::Point& point, const layered::RoadCandidate& start, uint32_t key) = 0;
    // Fills the record for the element at the point; false when it is not accepted.
    virtual bool fillCandidate(const LayerElement& element, const gfx::Point& point, uint32_t option,
        layered::RoadCandidate& out) = 0;

    // Gives back the uses of the route objects and empties the list.
    void clearHubRoutes();

    LayerStreams* streams;
    LayeredRoadLayer* roadLayer;
    TrafficOptions settings;
    uint8_t mapByte = 0;
    // route is a HubRouteObject.
    os::Vector<HubRouteEntry> hubRoutes;
};

// A route from start candidates to the end candidates at a hub node, kept until it is
// asked for. Holds one use of the streams and of the road layer.
class HubRouteObject {
public:
    HubRouteObject(LayerStreams& streams, LayeredRoadLayer& roadLayer, const TrafficOptions& settings,
        const os::Vector<layered::RoadCandidate>& starts, const os::Vector<layered::RoadCandidate>& ends,
        uint8_t mapByte);
    HubRouteObject(const HubRouteObject&) = delete;
    HubRouteObject& operator=(const HubRouteObject&) = delete;

    void addUse() { ++m_useCount; }
    // The last release deletes the object.
    void releaseUse();
    uint32_t useCount() const { return m_useCount; }

    // Searches the best route between the candidates under the settings' profile over the
    // context (which must read the same road layer): its ends and elements; the cost, all
    // ones (path empty) when there is none.
    uint32_t build(LayerRouteContext& context, RoadRouteEnds& ends, os::Vector<LayerElementRef>& path);

    const os::Vector<layered::RoadCandidate>& starts() const { return m_starts; }
    const os::Vector<layered::RoadCandidate>& ends() const { return m_ends; }
    const TrafficOptions& settings() const { return m_settings; }
    uint8_t mapByte() const { return m_mapByte; }

private:
    ~HubRouteObject();

    uint32_t m_useCount = 1;
    LayerStreams* m_streams;
    LayeredRoadLayer* m_roadLayer;
    TrafficOptions m_settings;
    os::Vector<layered::RoadCandidate> m_starts;
    os::Vector<layered::RoadCandidate> m_ends;
    uint8_t m_mapByte;
};

// For every hub node other than the origin (both node indices) whose hub cost from the
// origin is known and within the key's limit, whose point passes the test against the
// first start candidate and that has end candidates: a route object appended to the
// search's hub routes with the node and that cost. Answers how many were appended.
uint32_t collectHubRoutes(NetworkSearch& search, const os::Vector<layered::RoadCandidate>& starts,
    const os::Vector<uint32_t>& hubNodes, uint32_t key, uint32_t originHub);

// The candidates of the node's linked and own elements (compound ones left out) that the
// search accepts at the node's point; false when there are none.
bool candidatesAtNode(NetworkSearch& search, uint32_t node, uint32_t option, os::Vector<layered::RoadCandidate>& out);

// A located point's matches as candidates: the element read again, the point asked for,
// the match's projection, both direction factors 1.
struct LocatedMatch {
    uint32_t element = 0;
    gfx::MapPoint projected;
    uint32_t segment = 0;
    uint32_t along = 0;
    uint32_t offRoad = 0;
};
struct LocatedMatchList {
    gfx::Point point;
    os::Vector<LocatedMatch> entries;
};
// Appends to out; entries whose element lies past the layer's count are left out.
void candidatesFromList(NetworkSearch& search, const LocatedMatchList& list, os::Vector<layered::RoadCandidate>& out);
