#pragma once

#include "map/Map.h"

// The base of the map kinds without a road graph or search index (the globe picture, the
// IMG reader, the empty named map): every road-graph operation answers that there is no
// road graph, so a derived kind supplies only opening, drawing, labels and the two
// background operations.
class PlainMap : public Map {
public:
    explicit PlainMap(const MapLocation& location);
    ~PlainMap() override;

    RouteObject* readRoute(os::InputStream& stream) override;
    RouteObject* calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
        const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress* progress) override;
    bool isRoutable() override;
    void resetRouteOptions() override;
    bool useSecondaryGraph(bool secondary) override;
    bool usesSecondaryGraph() override;
    bool locateOnRoad(const route::RoadPosition& point, uint32_t startFlag, uint32_t unused,
        const TrafficOptions& options,
        LocatedPoint& located, uint32_t radius) override;
    bool findNearestNamedRoad(uint32_t& height, const gfx::Point& point, const MapPainterView& view, uint32_t viewOption,
        RoadMatch& match, os::String* name) override;
    bool findNearestRoadElement(const gfx::Point& point, const TrafficOptions* options, RoadMatch& match,
        FoundObject* info) override;
    bool findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates) override;
    uint32_t roadNodeCount() override;
    uint32_t maxNodeLinks() override;
    uint32_t roadGraphSize() override;
    void roadNodePoint(uint32_t nodeId, gfx::Point& point) override;
    // Writes {0, 0xFFFFFFFF} into the first link record when one is given.
    uint32_t roadElementLinks(uint32_t unused, uint32_t nodeId, RoadNodeHeader* header, RoadLink* links,
        const TrafficOptions* options) override;
    uint32_t maxNodeTransitions() override;
    bool findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing, const RoadTransition* transitions,
        uint32_t count) override;
    uint32_t nextBorderNode(uint32_t nodeId, gfx::Point& point) override;
    uint32_t appendLayerValue(uint32_t value) override;
    uint32_t roadCoordinateBits() override;
    bool loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t partMask) override;
    bool trafficSide() override;
    uint8_t roadRecordValue(uint32_t linkIndex) override;
    void linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b) override;
};
