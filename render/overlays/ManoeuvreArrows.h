#pragma once

#include "gfx/geometry/MapPoint.h"
#include "os/core/Vector.h"

class MapView;

namespace render {

// False only when a and b are equal in x, y and height.
bool mapPointsDiffer(const gfx::MapPoint& a, const gfx::MapPoint& b);
// Moves b along the line from a through b to the ground distance from a (beyond its old
// place when the distance is longer); its height follows at most to its own. With a and b
// on the same spot b becomes a.
void placePointAtDistance(const MapView& view, const gfx::MapPoint& a, gfx::MapPoint& b, float metres);

}  // namespace render
