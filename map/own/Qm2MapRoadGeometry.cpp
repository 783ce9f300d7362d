#include "map/own/Qm2Map.h"

#include "map/own/RoadGeometry.h"

// Road geometry walks and the searches over them.

void Qm2Map::walkRoadElements3D(RoadElementVisitor*, uint32_t) {}
void Qm2Map::walkRoadElements(RoadElementVisitor*, uint32_t) {}

int32_t Qm2Map::readRoadGeometry(uint32_t, RoadGeometry&, gfx::Point*, uint32_t, bool) { return -1; }
int32_t Qm2Map::readRoadGeometry3D(uint32_t, RoadGeometry&, RoadElement::Point3D*, uint32_t) { return -1; }
bool Qm2Map::pointInOutline(const gfx::Point&) { return false; }

bool Qm2Map::locateOnRoad(const RoutePoint&, uint32_t, uint32_t, const TrafficOptions&, LocatedPoint&, uint32_t)
{
    return false;
}

bool Qm2Map::findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch&, FoundObject*)
{
    return false;
}

bool Qm2Map::findNearestRoad2D(const gfx::Point&, float, RoadCandidateList&) { return false; }
bool Qm2Map::loadRoadElement(uint32_t, RoadElement&, uint32_t) { return false; }
bool Qm2Map::hasRoadExtraBlock() { return false; }
void Qm2Map::walkRoadExtraBlock(MapPainter&, uint32_t) {}
RoadExtraReader* Qm2Map::createRoadExtraReader() { return nullptr; }

void Qm2Map::roadGraphBounds(gfx::Rect& bounds, PointBufferList&)
{
    bounds = emptyMapRect();
}

void Qm2Map::drawDetails(MapPainter&, OnlineDataLayer*) {}
