#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/text/DateTime.h"
#include "screens/DataFields.h"

#include <cstdint>

class NavigationSession;

// The fields that follow the active route: bearing, route point names, distances, times
// en route and of arrival, the next manoeuvre, a pointer and the velocity made good.
// Without an active route none of them has a value.
namespace gauges {

// A point of the route as the navigation fields read it.
struct RouteMark {
    gfx::Point position;
    os::String name;
    bool isTarget = false;
    bool isManeuver = false;
    bool hasManeuverInfo = false;
    int32_t maneuverKind = 0;
    // The turn at the point, -180 to 180 degrees.
    float heading = 0;
    // Metres from the point to the end of the route.
    float distanceToEnd = 0;
};

// What the navigation fields read of the active route. Every answer is neutral without one.
class RouteProgress {
public:
    virtual ~RouteProgress() = default;
    virtual bool hasActiveRoute() = 0;
    // The following state: 0 not following, 1 on the route, others off it.
    virtual uint32_t state() = 0;
    // The next and the final target, the next item of the route and the next guidance
    // item; false when there is none.
    virtual bool nextRoutePoint(RouteMark& mark) = 0;
    virtual bool finalRoutePoint(RouteMark& mark) = 0;
    virtual bool nextRouteItem(RouteMark& mark) = 0;
    virtual bool nextGuidanceItem(RouteMark& mark) = 0;
    virtual uint32_t timeToDestination() = 0;
    virtual uint32_t timeToNextTarget() = 0;
    virtual uint32_t remainingDistance() = 0;
    virtual float distanceToNextTarget() = 0;
    virtual uint32_t distanceToNextManeuver() = 0;
    // The names of the route points ahead, next first.
    virtual void routePointNames(os::Vector<os::String>& names) = 0;
};

// The route of a navigation session, which may come and go: session() answers the current
// one or null.
class SessionRouteProgress : public RouteProgress {
public:
    bool hasActiveRoute() override;
    uint32_t state() override;
    bool nextRoutePoint(RouteMark& mark) override;
    bool finalRoutePoint(RouteMark& mark) override;
    bool nextRouteItem(RouteMark& mark) override;
    bool nextGuidanceItem(RouteMark& mark) override;
    uint32_t timeToDestination() override;
    uint32_t timeToNextTarget() override;
    uint32_t remainingDistance() override;
    float distanceToNextTarget() override;
    uint32_t distanceToNextManeuver() override;
    void routePointNames(os::Vector<os::String>& names) override;

protected:
    virtual NavigationSession* session() = 0;
};

// One estimate of the time still needed, written by an ETE field and read by the ETA field
// of the same mode.
struct ArrivalEstimate : os::RefCounted {
    uint32_t seconds = 0;
    bool valid = false;
};

// The fix members the position-following fields keep.
struct FixIntake {
    bool hasPosition = false;
    bool hasFix = false;
    bool hasCourse = false;
    float longitude = 0;
    float latitude = 0;
    float speed = 0;
    float course = 0;

    gfx::Point here() const;
};

class NavigationFieldProvider : public DataFieldProvider {
public:
    explicit NavigationFieldProvider(RouteProgress* route)
        : m_route(route)
    {
    }

protected:
    bool routeActive() const { return m_route && m_route->hasActiveRoute(); }
    RouteProgress* route() const { return m_route; }

private:
    RouteProgress* m_route;
};

class BearingProvider : public NavigationFieldProvider {
public:
    using NavigationFieldProvider::NavigationFieldProvider;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    FixIntake m_fix;
};

class WaypointNameProvider : public NavigationFieldProvider {
public:
    WaypointNameProvider(RouteProgress* route, bool final)
        : NavigationFieldProvider(route)
        , m_final(final)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    bool m_final;
};

class RouteDistanceProvider : public NavigationFieldProvider {
public:
    RouteDistanceProvider(RouteProgress* route, bool final)
        : NavigationFieldProvider(route)
        , m_final(final)
    {
    }
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    bool m_final;
    FixIntake m_fix;
};

class EteProvider : public NavigationFieldProvider {
public:
    EteProvider(RouteProgress* route, bool final, os::RefPtr<ArrivalEstimate> estimate)
        : NavigationFieldProvider(route)
        , m_final(final)
        , m_estimate(std::move(estimate))
    {
    }
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    bool m_final;
    os::RefPtr<ArrivalEstimate> m_estimate;
};

class EtaProvider : public NavigationFieldProvider {
public:
    EtaProvider(RouteProgress* route, os::RefPtr<ArrivalEstimate> estimate)
        : NavigationFieldProvider(route)
        , m_estimate(std::move(estimate))
    {
    }
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    os::RefPtr<ArrivalEstimate> m_estimate;
    bool m_hasTime = false;
    os::DateTime m_fixTime;
};

// The distance to the next manoeuvre with its picture at the right end of the body.
class ManeuverProvider : public NavigationFieldProvider {
public:
    using NavigationFieldProvider::NavigationFieldProvider;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    void draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;
};

// The distance to the next route point with an arrow toward the next route item.
class PointerProvider : public NavigationFieldProvider {
public:
    using NavigationFieldProvider::NavigationFieldProvider;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    void draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;
    // The arrow's angle (0 up, clockwise) and colour scheme as the last fixes and the route
    // give them.
    float arrowAngle(int32_t& scheme);

private:
    FixIntake m_fix;
};

// The speed toward the next route point along the course.
class VmgProvider : public NavigationFieldProvider {
public:
    using NavigationFieldProvider::NavigationFieldProvider;
    void onGpsUpdate(const TimedGpsFix& fix) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    FixIntake m_fix;
};

// The square at the right end of a body of height plus extension above it.
gfx::Rect pictureSquare(int32_t x, int32_t y, int32_t width, int32_t height, int32_t extension);
// One correction toward (-360, 360): -400 becomes -40, 370 becomes 10.
float correctedArrowAngle(float degrees);

}  // namespace gauges
