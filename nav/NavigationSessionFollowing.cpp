#include "nav/NavigationSession.h"

#include "gps/GpsFix.h"
#include "gps/RoadAhead.h"
#include "nav/VoiceEvents.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "os/sys/TickCount.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How far the car may be from the route's line and still be on it, in metres.
constexpr float onRouteTolerance = 40.0f;
// A route point is passed once the car is this near it.
constexpr float routePointReach = 20.0f;
// The matching looks at least this far along the route.
constexpr float minimumLookAhead = 5000.0f;
// Re-routing waits this long after a calculation result.
constexpr uint32_t settleMilliseconds = 5000;
// Metres of the route handed to the road ahead: beyond any look-ahead it uses.
constexpr float roadAheadReach = 5000.0f;
// Items read for the prompts at most: enough for two manoeuvres on any real route.
constexpr size_t promptItemLimit = 4096;

// The routeKind payloads of the route events.
constexpr uint32_t routeOutEvent = 0;
constexpr uint32_t viaPointEvent = 2;
constexpr uint32_t routeEndEvent = 3;

// The point of segment a-b nearest to p.
gfx::Point nearestOnSegment(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 <= 0)
        return a;
    double t = ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / length2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return {int32_t(std::lround(a.x + t * dx)), int32_t(std::lround(a.y + t * dy))};
}

uint32_t truncatedMetres(float metres)
{
    if (!(metres > 0))
        return 0;
    return metres >= 4294967040.0f ? 4294967040u : uint32_t(metres);
}

}  // namespace

void NavigationSession::setGuidance(GuidanceContext* context)
{
    m_guidance = context;
    m_prompts.reset(context ? new GuidancePrompts(*context) : nullptr);
}

void NavigationSession::resetAnnouncements()
{
    if (m_prompts)
        m_prompts->resetAnnouncements();
}

void NavigationSession::fireRouteEvent(uint32_t event)
{
    if (m_guidance)
        m_guidance->fire(VoiceEventSource::route(event));
}

void NavigationSession::positionChanged(const GpsFix& fix)
{
    if (!m_environment.gpsRunning()) {
        // The hub's last empty position as it stops.
        m_hasMatched = false;
        clearRoadAhead();
        return;
    }
    followRoute(fix);
    updateProgress();
    updateRoadAhead();
    m_environment.requestRedraw();
}

void NavigationSession::clearRoadAhead() { m_roadAhead.clear(); }

void NavigationSession::updateRoadAhead()
{
    JunctionSource* junctions = m_environment.laneJunctions();
    RoadLockMatch match;
    const bool matched = m_environment.trustedRoadMatch(match);
    if (!junctions || !matched || !m_environment.lanesShown()) {
        clearRoadAhead();
        return;
    }
    RoadAheadRoute ahead;
    ahead.active = hasActiveRoute();
    if (ahead.active) {
        ahead.distanceToNextPoint = float(m_distanceToNextPoint);
        // The items within reach of the longest look-ahead, each with the segment that
        // starts at it (a route item holds the one that ends at it).
        float walked = 0;
        std::vector<float> sections;
        for (auto it = routeItems(0); route::isValid(it) && walked <= roadAheadReach; it->next()) {
            const route::RoutePoint& p = *it->current();
            RoadAheadItem item;
            // The junctions and the road match name elements as the map loads them; a
            // route may key its items otherwise (by direction on layered maps).
            uint32_t element = p.objectId;
            if (m_route && !m_route->elementOfObject(p.objectId, element))
                element = p.objectId;
            item.element = element;
            item.point = p.position.point();
            item.routePoint = p.has(route::RoutePoint::isTargetFlag);
            item.manoeuvre = p.manoeuvre && p.manoeuvre->turnClass != 0;
            ahead.items.push_back(item);
            sections.push_back(p.sectionLength > 0 ? p.sectionLength : 0);
            walked += sections.back();
            if (ahead.elements.empty() || ahead.elements.back() != element)
                ahead.elements.push_back(element);
        }
        for (size_t i = 0; i + 1 < ahead.items.size(); ++i)
            ahead.items[i].sectionLength = sections[i + 1];
    }
    const float speed = m_guidance ? m_guidance->currentSpeed() : m_environment.averageSpeed();
    const int32_t amn = m_guidance ? m_guidance->routingAmn() : 2;
    m_roadAhead.update(*junctions, &match, true, ahead, speed, amn);
}

bool NavigationSession::matchAlongRoute(const gfx::Point& position, uint32_t& passed)
{
    passed = 0;
    route::IteratorPtr<route::RoutePoint> items = routeItems(0);
    if (!route::isValid(items))
        return false;
    struct Walked {
        gfx::Point point;
        bool target;
        float section;
    };
    std::vector<Walked> walkedItems;
    float best = onRouteTolerance;
    bool found = false;
    uint32_t bestEnd = 0;
    gfx::Point bestNearest;
    gfx::Point start = m_lastPassedSet ? m_lastPassed : items->current()->position.point();
    float walked = 0;
    for (uint32_t index = 0; route::isValid(items); items->next(), ++index) {
        const route::RoutePoint& item = *items->current();
        const gfx::Point end = item.position.point();
        walkedItems.push_back({end, item.has(route::RoutePoint::isTargetFlag), item.sectionLength});
        const gfx::Point nearest = nearestOnSegment(position, start, end);
        const float away = mapDistanceMetres(position, nearest);
        if (away < best) {
            best = away;
            found = true;
            bestEnd = index;
            bestNearest = nearest;
        }
        // The matching never runs past the next route point.
        if (walkedItems.back().target)
            break;
        walked += item.sectionLength > 0 ? item.sectionLength : 0;
        if (walked > minimumLookAhead && found)
            break;
        start = end;
    }
    if (!found)
        return false;
    // Every item before the segment's end lies behind the car. A route point at the end,
    // or just behind points at the same place, is passed once the car reaches it.
    passed = bestEnd;
    for (uint32_t j = bestEnd; j < walkedItems.size(); ++j) {
        const Walked& w = walkedItems[j];
        if (mapDistanceMetres(bestNearest, w.point) >= routePointReach)
            break;
        if (w.target) {
            passed = j + 1;
            break;
        }
        if (w.section >= 1.0f)
            break;
    }
    return true;
}

void NavigationSession::followRoute(const GpsFix& fix)
{
    if (!hasActiveRoute())
        return;
    if (fix.has(GpsFix::NoPosition))
        m_hasMatched = false;
    if (!fix.has(GpsFix::PositionValid) || fix.has(GpsFix::NoPosition)) {
        m_state = notFollowing;
        return;
    }
    if (!std::isfinite(fix.longitude) || !std::isfinite(fix.latitude)) {
        m_state = notFollowing;
        return;
    }
    const gfx::Point position{degreesToMapUnits(fix.longitude), degreesToMapUnits(fix.latitude)};
    const bool wasOnRoute = m_state == onRoute;
    m_state = offRoute;
    uint32_t passed = 0;
    if (matchAlongRoute(position, passed)) {
        m_state = onRoute;
        m_hasMatched = true;
        m_startSet = false;
        advanceRoute(passed);
    }

    // Arrival: the last leg has ended.
    if (m_route && m_route->legCount() == 0) {
        fireRouteEvent(routeEndEvent);
        clearRoute();
        m_state = arrived;
        return;
    }
    if (m_state == onRoute)
        updateDistances(position);

    const uint32_t playing = m_guidance ? m_guidance->playingRemainder() : 0;
    const uint32_t viaDuration = m_guidance ? m_guidance->sampleDuration(u"RouteViaPoint") : 0;
    if (!m_viaPointAnnounced && m_state == onRoute
        && isViaPointDue(int32_t(std::min<uint32_t>(m_distanceToNextPoint, 0x7FFFFFFF)), playing + viaDuration)) {
        fireRouteEvent(viaPointEvent);
        m_viaPointAnnounced = true;
    }

    if (m_state == onRoute)
        m_leavingUntold = false;
    if (m_state == offRoute) {
        // Leaving is told once, also when it came while re-routing was held back after a
        // result: the driver hears it with the new route.
        m_leavingUntold = m_leavingUntold || wasOnRoute;
        const uint32_t now = m_guidance ? m_guidance->tickCount() : os::tickCount();
        if (!m_settledTimeSet || now - m_settledTime >= settleMilliseconds) {
            if (m_leavingUntold)
                fireRouteEvent(routeOutEvent);
            m_leavingUntold = false;
            reroute();
        }
    }
}

bool NavigationSession::isViaPointDue(int32_t d, uint32_t t)
{
    if (routeLegCount() < 2 || d >= 250)
        return false;
    const float speed = m_guidance ? m_guidance->currentSpeed() : 0.0f;
    const int32_t amn = m_guidance ? m_guidance->routingAmn() : 2;
    return d > distanceAtSpeed(speed, amn, t + 4500, 1);
}

void NavigationSession::updateDistances(const gfx::Point& position, uint32_t mode)
{
    route::IteratorPtr<route::RoutePoint> items = routeItems(0);
    if (!route::isValid(items))
        return;
    const route::RoutePoint& first = *items->current();
    const int64_t driven = int64_t(m_totalDistance) - int64_t(m_distanceToDestination);
    m_distanceToRoute = truncatedMetres(mapDistanceMetres(position, first.position.point()));
    const double toEnd = double(m_distanceToRoute) + std::floor(double(first.routeDistance) + 0.5);
    m_distanceToDestination = truncatedMetres(float(toEnd));
    if (mode == 1)
        m_totalDistance = m_distanceToDestination;
    else if (mode == 2)
        m_totalDistance = uint32_t(std::clamp<int64_t>(int64_t(m_distanceToDestination) + driven, 0, UINT32_MAX));
    m_distanceToNextPoint = 0;
    m_distanceToManeuver = 0;
    bool pointFound = false;
    bool manoeuvreFound = false;
    for (size_t n = 0; route::isValid(items) && n < promptItemLimit && !(pointFound && manoeuvreFound);
         items->next(), ++n) {
        const route::RoutePoint& item = *items->current();
        const uint32_t to = truncatedMetres(float(std::floor(toEnd - double(item.routeDistance) + 0.5)));
        if (!pointFound && item.has(route::RoutePoint::isTargetFlag)) {
            m_distanceToNextPoint = to;
            pointFound = true;
        }
        if (!manoeuvreFound && item.manoeuvre && item.manoeuvre->turnClass != 0) {
            m_distanceToManeuver = to;
            manoeuvreFound = true;
        }
    }
}

void NavigationSession::updateDistancesFromHere(uint32_t mode)
{
    route::RoadPosition here;
    currentPositionPoint(here);
    updateDistances(here.point.point(), mode);
}

void NavigationSession::updateProgress()
{
    if (!m_prompts || !hasActiveRoute())
        return;
    gfx::Point estimate;
    if (!m_environment.estimatePosition(estimate) || m_environment.isFixImprecise())
        return;
    route::IteratorPtr<route::RoutePoint> items = routeItems(0);
    if (!route::isValid(items))
        return;
    std::vector<GuidanceItem> ahead;
    float nextPointRemaining = 0;
    bool pointFound = false;
    uint32_t manoeuvres = 0;
    const gfx::Point firstPoint = items->current()->position.point();
    // Every item up to the second manoeuvre after those already said.
    const size_t saidUpTo = size_t(std::max(0, m_prompts->shortMark() + 1));
    for (; route::isValid(items) && ahead.size() < promptItemLimit; items->next()) {
        const route::RoutePoint& item = *items->current();
        GuidanceItem g;
        if (item.manoeuvre && item.manoeuvre->turnClass >= 1 && item.manoeuvre->turnClass <= 10) {
            g.kind = uint32_t(item.manoeuvre->turnClass);
            g.exitByte = item.manoeuvre->detail;
        }
        g.remaining = item.routeDistance;
        g.endsPrompts = item.has(route::RoutePoint::keepExistingFlag);
        g.roadKind = (item.flags >> route::RoutePoint::roadKindShift) & 7;
        if (!pointFound && item.has(route::RoutePoint::isTargetFlag)) {
            nextPointRemaining = item.routeDistance;
            pointFound = true;
        }
        ahead.push_back(g);
        if (g.kind != 0 && ahead.size() > saidUpTo && ++manoeuvres == 2)
            break;
    }
    const int32_t d0 = int32_t(std::min<uint32_t>(truncatedMetres(mapDistanceMetres(estimate, firstPoint)), 0x7FFFFFFF));
    m_prompts->update(ahead, d0, nextPointRemaining);
}
