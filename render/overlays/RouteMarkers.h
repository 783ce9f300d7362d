#pragma once

#include "gfx/geometry/Rect.h"

class MapView;

namespace route {
class RoutePoint;
}

namespace os {
class Canvas;
}

namespace render {

class MapScreen;

// The flags of the route's points, each with its bottom-left corner on its point:
// "rp_green.png" at an explicitly set start, "rp_yellow.png" at the via points and
// "rp_red.png" at the destination. Points outside the view and missing pictures draw
// nothing.
void drawRoutePointMarkers(os::Canvas& canvas, const MapView& view);
void drawStartMarker(os::Canvas& canvas, const gfx::Rect& visible, const MapView& view);
void drawRoutePointMarker(os::Canvas& canvas, const route::RoutePoint& point, const gfx::Rect& visible,
                          const MapView& view, bool isLast);
// Zooms the application's map view north up onto the active route, keeping room for the
// flags above and right of the points, and hands the view to the screen; nothing without
// an active route.
void showWholeRoute(MapScreen& screen);

}  // namespace render
