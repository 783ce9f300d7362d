/*
 * Answers road and routing calls with fixed values, so a caller can use the Map interface without
 * first asking what kind of map it holds. The methods keep no state, read no stream and can be
 * called in any order. Null, false or 0 is the usual refusal; useSecondaryGraph, nextBorderNode
 * and roadCoordinateBits answer otherwise.
 */
#include "map/qtx/PlainMap.h"

#include "map/RoadGraphTypes.h"

PlainMap::PlainMap(const MapLocation& location)
    : Map(location)
{
}

PlainMap::~PlainMap() = default;

RouteObject* PlainMap::readRoute(os::InputStream&) { return nullptr; }

RouteObject* PlainMap::calculateRoute(const route::RoadPosition*, const route::RoadPosition*, const TrafficOptions*,
    OnlineDataLayer*, os::Progress*)
{
    return nullptr;
}

bool PlainMap::isRoutable() { return false; }

void PlainMap::resetRouteOptions() {}

// Reports success for both choices but stores nothing, so usesSecondaryGraph still answers false
// after a call with true.
bool PlainMap::useSecondaryGraph(bool) { return true; }

bool PlainMap::usesSecondaryGraph() { return false; }

bool PlainMap::locateOnRoad(const route::RoadPosition&, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint&, uint32_t)
{
    return false;
}

bool PlainMap::findNearestNamedRoad(uint32_t&, const gfx::Point&, const MapPainterView&, uint32_t, RoadMatch&, os::String*)
{
    // Height, match and name stay as the caller set them and hold no result after this false.
    return false;
}

bool PlainMap::findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch&, FoundObject*)
{
    return false;
}

bool PlainMap::findNearestRoad2D(const gfx::Point&, float, RoadCandidateList&) { return false; }

uint32_t PlainMap::roadNodeCount() { return 0; }

uint32_t PlainMap::maxNodeLinks() { return 0; }

uint32_t PlainMap::roadGraphSize() { return 0; }

void PlainMap::roadNodePoint(uint32_t, gfx::Point& point) { point = {0, 0}; }

uint32_t PlainMap::roadElementLinks(uint32_t, uint32_t, RoadNodeHeader* header, RoadLink*, const TrafficOptions*)
{
    // The header may be null. The link array stays unwritten, which agrees with the returned count
    // of 0.
    if (header) {
        header->border = 0;
        header->transitionSet = -1;
    }
    return 0;
}

uint32_t PlainMap::maxNodeTransitions() { return 0; }

bool PlainMap::findTransition(const RouteSearchNode*, const RoadLink&, const RoadTransition*, uint32_t)
{
    return false;
}

uint32_t PlainMap::nextBorderNode(uint32_t, gfx::Point&) { return 0xFFFFFFFF; }

uint32_t PlainMap::appendLayerValue(uint32_t) { return 0; }

uint32_t PlainMap::roadCoordinateBits() { return 31; }

bool PlainMap::loadRoadElement(uint32_t, RoadElement&, uint32_t) { return false; }

bool PlainMap::trafficSide() { return false; }

uint8_t PlainMap::roadRecordValue(uint32_t) { return 0; }

void PlainMap::linkPairInfo(uint32_t, uint32_t, uint8_t& a, uint8_t& b)
{
    a = 0;
    b = 0;
}
