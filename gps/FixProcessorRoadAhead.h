#pragma once

#include "gps/RoadAhead.h"

#include <functional>

class GpsFixProcessor;
class Map;
struct FixRoadMatch;

// The roads ahead without a navigation session: the fix processor's best match on the open
// map, and no route to continue on.
class FixProcessorRoadAhead : public RoadAhead {
public:
    using MapSource = std::function<Map*()>;

    FixProcessorRoadAhead(GpsFixProcessor& processor, MapSource openMap);

    bool currentRoadMatch(RoadLockMatch& match) override;
    bool directionOfTravel(float& degrees) override;

private:
    GpsFixProcessor& m_processor;
    MapSource m_openMap;
};

// Copies a fix processor's match and its element's polyline (with heights where the map has
// them) out of the open map; false when the element cannot be loaded.
bool copyRoadMatch(FixRoadMatch& from, const Map* openMap, RoadLockMatch& match);
