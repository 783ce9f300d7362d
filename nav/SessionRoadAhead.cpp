/*
 * Predicts which road elements follow the matched one and keeps these steps for lookup by element.
 * currentRoadMatch() picks a match and passes it to followMatch(), which chains
 * continuingRoadElement() from element to element and merges the steps into m_continuations.
 * nextRoadElement() only searches that list, so it finds nothing until a match has been followed.
 * m_continuationsLock guards the list; the map is read before the lock is taken, so lookups do not
 * wait for map loading.
 */
#include "nav/SessionRoadAhead.h"

#include "gps/FixProcessorRoadAhead.h"
#include "gps/FixRoadMatch.h"
#include "gps/GpsFixProcessor.h"
#include "map/Map.h"
#include "map/MapMetrics.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "map/route/Route.h"
#include "nav/NavigationSession.h"
#include "os/core/ScopedLock.h"

#include <algorithm>
#include <cmath>

namespace {

// A step between two map points with x scaled by the Q15 cosine of the latitude, so that
// its two parts are on one scale.
struct GroundStep {
    int64_t x;
    int64_t y;
};

// Working in 64 bits leaves room for the product with the cosine. With a cosine of 16384, which is
// 0.5 in Q15, an x difference of 200 becomes 100.
GroundStep groundStep(const gfx::Point& from, const gfx::Point& to, int32_t cosine)
{
    return {(int64_t(to.x) - from.x) * cosine >> 15, int64_t(to.y) - from.y};
}

double stepLength(const GroundStep& d)
{
    return std::sqrt(double(d.x) * double(d.x) + double(d.y) * double(d.y));
}

// Heights are used only when there is one for each point; otherwise each z is 0. Two points are
// the minimum because continuingRoadElement() reads the second one. On failure the caller's points
// stay untouched.
bool loadWithHeights(Map& map, uint32_t element, RoadElement& loaded, os::Vector<gfx::MapPoint>& points)
{
    if (!map.loadRoadElement(element, loaded,
            RoadElement::partLinks | RoadElement::partGeometry | RoadElement::partGeometry3D)
        || loaded.points.size() < 2)
        return false;
    points.resize(0);
    const bool withHeights = loaded.points3D.size() == loaded.points.size();
    for (uint32_t i = 0; i < loaded.points.size(); ++i) {
        const gfx::Point& p = loaded.points[i];
        points.push_back({p.x, p.y, withHeights ? loaded.points3D[i].z : 0});
    }
    return true;
}

}  // namespace

bool continuingRoadElement(Map& map, uint32_t element, const route::RouteLeg* route, int32_t routingVehicle,
    uint32_t& next, os::Vector<gfx::MapPoint>& points)
{
    next = 0xFFFFFFFF;
    RoadElement entry;
    if (!map.loadRoadElement(element, entry, RoadElement::partLinks | RoadElement::partGeometry)
        || entry.points.size() < 2)
        return false;
    const gfx::Point end = entry.points[entry.points.size() - 1];
    const int32_t cosine = MapMetrics::cosLatitude(end.y);
    const GroundStep d = groundStep(entry.points[entry.points.size() - 2], end, cosine);
    const int64_t length = int64_t(stepLength(d));
    // The dot product divided by the candidate's length is length * cos(angle), so directions are
    // compared without computing angles. With a length of 100 the bar starts at 70, for 45
    // degrees; a turn of 30 degrees scores 86 and raises it, after which one of 40 degrees, at 76,
    // is refused.
    int64_t threshold = int64_t(std::floor(0.70710677 * double(length)));

    std::vector<RoadLink> links(std::max<uint32_t>(map.maxNodeLinks(), 1));
    const uint32_t count = std::min<uint32_t>(
        map.roadElementLinks(0, entry.targetNode, nullptr, links.data(), nullptr), uint32_t(links.size()));
    uint32_t best = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t target = links[i].index;
        if (target == element)
            continue;
        RoadElement candidate;
        os::Vector<gfx::MapPoint> candidatePoints;
        if (!loadWithHeights(map, target, candidate, candidatePoints))
            continue;
        // Tested before the vehicle and the angle, so an element on the route is taken even round
        // a sharp turn.
        if (route && route->containsElement(target)) {
            next = target;
            points = std::move(candidatePoints);
            return true;
        }
        if (isRoadExcluded(candidate, routingVehicle))
            continue;
        const GroundStep q = groundStep(end, candidate.points[1], cosine);
        const double qLength = stepLength(q);
        const int64_t dot = d.x * q.x + d.y * q.y;
        // A product of zero or less means a turn of 90 degrees or more. A zero length has no
        // direction and would be a zero divisor below.
        if (dot <= 0 || qLength <= 0)
            continue;
        const int64_t c = int64_t(double(dot) / qLength);
        if (c < threshold)
            continue;
        best = target;
        threshold = c;
        // Nothing can beat an exactly straight target, but with a route the search goes on, since
        // a later link may lie on it.
        if (!route && c == length) {
            next = target;
            points = std::move(candidatePoints);
            return true;
        }
    }
    if (best == 0xFFFFFFFF)
        return false;
    // Only the element's number was kept in the loop, so its points are loaded again here.
    RoadElement chosen;
    if (!loadWithHeights(map, best, chosen, points))
        return false;
    next = best;
    return true;
}

SessionRoadAhead::SessionRoadAhead(NavigationSession& session, GpsFixProcessor& processor, MapSource openMap)
    : m_session(session)
    , m_processor(processor)
    , m_openMap(std::move(openMap))
{
}

bool SessionRoadAhead::currentRoadMatch(RoadLockMatch& match)
{
    Map* open = m_openMap();
    bool found = false;
    if (m_session.hasActiveRoute()) {
        if (std::deque<FixRoadMatch>* matches = m_processor.matches()) {
            for (FixRoadMatch& candidate : *matches) {
                if (m_session.route()->containsElement(candidate.element.elementId)) {
                    // If this copy fails, the search ends and the processor's best match is tried
                    // instead.
                    found = copyRoadMatch(candidate, open, match);
                    break;
                }
            }
        }
    }
    if (!found) {
        FixRoadMatch* best = m_processor.current();
        found = best && copyRoadMatch(*best, open, match);
    }
    if (found)
        followMatch(open, match);
    return found;
}

void SessionRoadAhead::followMatch(Map* open, const RoadLockMatch& match)
{
    std::vector<Continuation> ahead;
    if (open) {
        const route::RouteLeg* route = m_session.hasActiveRoute() ? m_session.route() : nullptr;
        const int32_t vehicle = m_processor.options().routingVehicle;
        uint32_t from = match.elementId;
        float metres = 0;
        // The distance is tested before each step, so the last element may reach beyond
        // followedMetres.
        while (ahead.size() < followedElements && metres < followedMetres) {
            Continuation step;
            step.from = from;
            if (!continuingRoadElement(*open, from, route, vehicle, step.next, step.points))
                break;
            // A ring of elements would be walked again: it ends here.
            if (step.next == match.elementId
                || std::any_of(ahead.begin(), ahead.end(), [&](const Continuation& c) { return c.from == step.next; }))
                break;
            for (uint32_t i = 1; i < step.points.size(); ++i)
                metres += MapMetrics::distanceMetres({step.points[i - 1].x, step.points[i - 1].y},
                    {step.points[i].x, step.points[i].y});
            from = step.next;
            ahead.push_back(std::move(step));
        }
    }
    os::ScopedLock lock(m_continuationsLock);
    // What earlier matches worked out stays behind the new steps, for a filter that is still
    // on an older element; a step from the same element is the new one.
    for (Continuation& kept : m_continuations) {
        // New steps stand first, so at the limit the oldest fall away: with 8 new steps, up to 24
        // earlier ones stay. Without an open map there are no new steps, and the earlier ones are
        // kept.
        if (ahead.size() >= keptElements)
            break;
        if (std::none_of(ahead.begin(), ahead.end(), [&](const Continuation& c) { return c.from == kept.from; }))
            ahead.push_back(std::move(kept));
    }
    // The replaced list is destroyed with ahead, which was declared before the lock and so
    // outlives it.
    m_continuations.swap(ahead);
}

bool SessionRoadAhead::directionOfTravel(float& degrees)
{
    return m_processor.estimateCourse(degrees);
}

// The points are copied under the lock, because followMatch() may replace the list right
// afterwards. When nothing is found, next and points keep their values.
bool SessionRoadAhead::nextRoadElement(uint32_t elementId, uint32_t& next, os::Vector<gfx::MapPoint>& points)
{
    os::ScopedLock lock(m_continuationsLock);
    for (const Continuation& c : m_continuations) {
        if (c.from != elementId)
            continue;
        next = c.next;
        points.resize(0);
        for (const gfx::MapPoint& p : c.points)
            points.push_back(p);
        return true;
    }
    return false;
}
