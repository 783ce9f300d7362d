#pragma once

#include "gfx/geometry/Rect.h"
#include "map/route/Iterator.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteLeg.h"
#include "map/route/RoutePoint.h"

#include <cstdint>
#include <memory>

class MapPainterView;

namespace render {

// The legs of a route in route order, each ended by one route point.
using RouteLegCursor = route::IteratorPtr<std::shared_ptr<route::RouteLeg>>;

// What the map drawing reads of the navigation session: the active route's legs, route
// points and manoeuvres, as the route objects themselves. The navigation session implements
// it; the drawing only reads it, on the application thread.
class NavigationSession {
public:
    virtual ~NavigationSession() = default;
    // A route exists and no initial calculation runs.
    virtual bool hasActiveRoute() const = 0;
    // The manoeuvres near the view grouped into arrows: each a route point whose manoeuvre
    // path is the arrow's path.
    virtual route::IteratorPtr<route::RoutePoint> manoeuvresInView(const MapPainterView& view) const = 0;
    // The route's bounding rectangle in map units; false without route elements.
    virtual bool routeBounds(gfx::Rect& out) const = 0;
    // One leg per step; null without a route.
    virtual RouteLegCursor routeItemCursor() const = 0;
    // The remaining route points from the first-th, via points then the destination.
    virtual route::IteratorPtr<route::RoutePointEx> routePoints(uint32_t first) const = 0;
    // The route's start when one was set explicitly.
    virtual bool startPoint(route::RoadPosition& out) const = 0;
    // The current (or last known) position as a route start; false when there is none.
    virtual bool makeCurrentPositionPoint(route::RoadPosition& out) const = 0;
};

// Whether the connector from the current position belongs to the leg's chain: true for a
// line of points, false for a leg calculated along roads and for a direct leg (no points).
bool joinsStartConnector(route::RouteLeg& leg);

}  // namespace render
