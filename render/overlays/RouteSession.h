#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "map/StyledPolyline.h"

#include <cstdint>
#include <utility>

class MapView;
class OnlineDataLayer;

namespace render {

// What the map drawing reads of the navigation session: the active route's legs, route
// points and manoeuvres. The routing subsystem implements these interfaces; the drawing
// only reads them, on the application thread.

// The junction description of a guidance item: up to four road directions leaving the
// junction (one byte each from the lowest, units of 2 degrees clockwise from straight
// ahead, 0xFF ends the list) and the turn class (0 to 10, 7 a roundabout).
struct JunctionInfo : os::RefCounted {
    uint32_t branchAngles = 0xFFFFFFFFu;
    int32_t turnClass = 0;
};

// A point of the route (start, via point, destination) or a guidance item: its map point
// with height, its flags word (bits 11 to 19 the turn angle + 180, bit 20 left-hand traffic)
// and its junction, when it has one.
struct RoutePoint {
    static constexpr uint32_t leftHandTrafficFlag = 1u << 20;

    uint32_t kind = 0;
    gfx::MapPoint point;
    uint32_t flags = 0;
    os::RefPtr<JunctionInfo> junction;

    int32_t turnAngle() const { return int32_t((flags >> 11) & 0x1FF) - 180; }
    bool leftHandTraffic() const { return (flags & leftHandTrafficFlag) != 0; }
};

// A position on the road network. A default record is all zero with an empty name and its
// last word 0xFFFF; its point is read as a map point with height.
struct RoadPosition {
    gfx::MapPoint point;
    os::String name;
    uint16_t roadIndex = 0xFFFF;
};

// A cursor over items: valid while it stands on one; next advances.
template <typename T>
class Iterator {
public:
    virtual ~Iterator() = default;
    virtual bool isValid() const = 0;
    virtual const T& current() const = 0;
    virtual void next() = 0;
};

template <typename T>
using IteratorPtr = os::OwnedPtr<Iterator<T>>;

// An iterator over items that outlive it, in the order given.
template <typename T>
class ListIterator final : public Iterator<T> {
public:
    explicit ListIterator(os::Vector<const T*> items)
        : m_items(std::move(items))
    {
    }
    bool isValid() const override { return m_at < m_items.size(); }
    const T& current() const override { return *m_items[m_at]; }
    void next() override { ++m_at; }

private:
    os::Vector<const T*> m_items;
    uint32_t m_at = 0;
};

template <typename T>
bool isValid(const IteratorPtr<T>& iterator)
{
    return iterator && iterator->isValid();
}

// A source of route points, such as a manoeuvre's arrow path.
class RouteSource {
public:
    virtual ~RouteSource() = default;
    virtual IteratorPtr<RoutePoint> iterator() const = 0;
};

// One manoeuvre of the route in view; arrowPath is null when it has no arrow.
struct Manoeuvre {
    const RouteSource* arrowPath = nullptr;
};

// The counted road pieces of a leg, built for one frame.
using RouteLegPieces = os::Vector<os::RefPtr<StyledPolyline>>;

// One step of the route between two route points.
class RouteLeg {
public:
    virtual ~RouteLeg() = default;
    // The leg's points from the index; valid only when the leg has calculated geometry.
    virtual IteratorPtr<RoutePoint> pointsFrom(uint32_t index) const = 0;
    // Appends the leg's road geometry for the view as pieces whose points lie in the
    // frame's map pool (style byte set or 255), with the first and last point of that
    // geometry; the number of pieces. A direct leg gives 0 with first and last its end point.
    virtual uint32_t buildLines(const MapView& view, PointPools& pools, gfx::MapPoint& first, gfx::MapPoint& last,
                                RouteLegPieces& pieces, OnlineDataLayer* jams) const = 0;
    // Whether the connector from the current position belongs to the leg's chain.
    virtual bool joinsStartConnector() const = 0;
};

// The active route of the application's navigation session.
class NavigationSession {
public:
    virtual ~NavigationSession() = default;
    // A route exists and no initial calculation runs.
    virtual bool hasActiveRoute() const = 0;
    virtual IteratorPtr<Manoeuvre> manoeuvresInView(const MapView& view) const = 0;
    // The route's bounding rectangle in map units; false without route elements.
    virtual bool routeBounds(gfx::Rect& out) const = 0;
    // One leg per step; null without a route.
    virtual IteratorPtr<RouteLeg> routeItemCursor() const = 0;
    virtual IteratorPtr<RoutePoint> routePoints(uint32_t flags) const = 0;
    // The route's start when one was set explicitly.
    virtual bool startPoint(RoadPosition& out) const = 0;
    // The current (or last known) position as a route start; false when there is none.
    virtual bool makeCurrentPositionPoint(RoadPosition& out) const = 0;
};

}  // namespace render
