#pragma once

#include "gfx/geometry/Point.h"
#include "map/Map.h"

// One published road match of the latest fix: the element (loaded on demand; null parts
// once its map is no longer the current one), its segment, the projected point and the
// distance in metres from the fix.
struct FixRoadMatch {
    RoadElementRef element;
    gfx::Point start;
    gfx::Point end;
    gfx::Point nearest;
    float distance = 0;
};
