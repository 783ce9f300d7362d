/*
 * Gives every operation it overrides a fixed answer that needs no map data, so that a derived test
 * map overrides just what its case looks at. Nothing is stored between calls, so the setters have
 * no effect on what the queries answer. Where a method reports failure or a count of 0, its output
 * arguments are left as the caller passed them.
 */
#pragma once

#include "map/Map.h"
#include "map/MapPainter.h"

#include <cstdint>

// A map kind whose every pure operation answers nothing (open succeeds, no roads, no
// objects, nothing drawn): test maps derive from it and override what they show.
class NeutralMap : public Map {
public:
    explicit NeutralMap(const MapLocation& location)
        : Map(location)
    {
    }

    bool open(uint32_t) override { return true; }
    bool loadSections(uint32_t) override { return true; }
    // No date: year, month and day 0.
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override
    {
        year = 0;
        month = 0;
        day = 0;
    }
    void drawPass(MapPainter&, OnlineDataLayer*, uint32_t) override {}
    // The text buffer is not touched, not even terminated, so a caller has to go by the returned 0
    // before it reads the buffer.
    int32_t objectLabel(uint32_t, uint32_t, uint16_t, uint32_t, char16_t*, LabelResult&, LabelContext*) override
    {
        return 0;
    }
    RouteObject* readRoute(os::InputStream&) override { return nullptr; }
    RouteObject* calculateRoute(const route::RoadPosition*, const route::RoadPosition*, const TrafficOptions*,
        OnlineDataLayer*, os::Progress*) override
    {
        return nullptr;
    }
    bool isRoutable() override { return false; }
    void resetRouteOptions() override {}
    // The switch is accepted but not remembered: usesSecondaryGraph still answers false after
    // useSecondaryGraph(true).
    bool useSecondaryGraph(bool) override { return true; }
    bool usesSecondaryGraph() override { return false; }
    bool locateOnRoad(const route::RoadPosition&, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint&, uint32_t) override
    {
        return false;
    }
    bool findNearestNamedRoad(uint32_t&, const gfx::Point&, const MapPainterView&, uint32_t, RoadMatch&,
        os::String*) override
    {
        return false;
    }
    bool findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch&, FoundObject*) override
    {
        return false;
    }
    bool findNearestRoad2D(const gfx::Point&, float, RoadCandidateList&) override { return false; }
    uint32_t roadNodeCount() override { return 0; }
    uint32_t maxNodeLinks() override { return 0; }
    uint32_t roadGraphSize() override { return 0; }
    // Leaves the point unwritten; with a roadNodeCount of 0 there is no valid node number to ask
    // about.
    void roadNodePoint(uint32_t, gfx::Point&) override {}
    uint32_t roadElementLinks(uint32_t, uint32_t, RoadNodeHeader*, RoadLink*, const TrafficOptions*) override
    {
        return 0;
    }
    uint32_t maxNodeTransitions() override { return 0; }
    bool findTransition(const RouteSearchNode*, const RoadLink&, const RoadTransition*, uint32_t) override
    {
        return false;
    }
    // No border node is answered with all bits set, not with 0.
    uint32_t nextBorderNode(uint32_t, gfx::Point&) override { return 0xFFFFFFFF; }
    uint32_t appendLayerValue(uint32_t) override { return 0; }
    // Not 0 like the counts around it; a test map with coordinates of another width has to
    // override it.
    uint32_t roadCoordinateBits() override { return 31; }
    bool loadRoadElement(uint32_t, RoadElement&, uint32_t) override { return false; }
    bool trafficSide() override { return false; }
    uint8_t roadRecordValue(uint32_t) override { return 0; }
    // Both outputs are written, so a caller may read them without setting them first.
    void linkPairInfo(uint32_t, uint32_t, uint8_t& a, uint8_t& b) override { a = b = 0; }
    bool drawsAsOnePass() override { return false; }
    bool drawBackground(MapPainter&, const CoverageRaster&, uint32_t) override { return false; }
};
