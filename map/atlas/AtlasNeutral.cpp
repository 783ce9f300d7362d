// The atlas's answers to the operations whose atlas bodies come with drawing, routing and
// the road graph: neutral until then.
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexHeader.h"

void Atlas::draw(MapPainter& painter, OnlineDataLayer* traffic)
{
    drawPass(painter, traffic, 0);
}

int32_t Atlas::objectLabel(uint32_t, uint32_t, uint16_t, uint32_t, char16_t*, LabelResult&, LabelContext*)
{
    return 0;
}

uint32_t Atlas::calculateRoute(const RoutePointList&, const TrafficOptions&, Progress*, RouteOutputs&)
{
    return 0;
}

bool Atlas::isRoutable() { return false; }
void Atlas::resetRouteOptions() {}
bool Atlas::useSecondaryGraph(bool) { return false; }
bool Atlas::usesSecondaryGraph() { return false; }

bool Atlas::locateOnRoad(const RoutePoint&, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint&, uint32_t)
{
    return false;
}

bool Atlas::findNearestNamedRoad(uint32_t&, const gfx::Point&, const MapView&, uint32_t, RoadMatch&, os::String*)
{
    return false;
}

bool Atlas::findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch&, FoundObject*)
{
    return false;
}

bool Atlas::findNearestRoad2D(const gfx::Point&, float, RoadCandidateList&) { return false; }
uint32_t Atlas::roadNodeCount() { return m_header.u32(AtlasIndexHeader::roadNodeTotal); }
uint32_t Atlas::maxNodeLinks() { return 0; }
uint32_t Atlas::roadGraphSize() { return 0; }
void Atlas::roadNodePoint(uint32_t, gfx::Point& point) { point = gfx::Point{}; }

uint32_t Atlas::roadElementLinks(uint32_t, uint32_t, RoadNodeHeader*, RoadLink*, const TrafficOptions*)
{
    return 0;
}

uint32_t Atlas::maxNodeTransitions() { return m_header.u32(AtlasIndexHeader::maxTransitions); }

bool Atlas::findTransition(const RouteSearchNode*, const RoadLink&, const RoadTransition*, uint32_t)
{
    return false;
}

uint32_t Atlas::nextBorderNode(uint32_t, gfx::Point&) { return 0xFFFFFFFF; }
uint32_t Atlas::appendLayerValue(uint32_t) { return 0; }
uint32_t Atlas::roadCoordinateBits() { return 0; }
bool Atlas::loadRoadElement(uint32_t, RoadElement&, uint32_t) { return false; }
bool Atlas::trafficSide() { return false; }
uint8_t Atlas::roadRecordValue(uint32_t) { return 0; }

void Atlas::linkPairInfo(uint32_t, uint32_t, uint8_t& a, uint8_t& b)
{
    a = 0;
    b = 0;
}

bool Atlas::drawsAsOnePass() { return false; }
bool Atlas::drawBackground(MapPainter&, uint32_t) { return false; }
