/*
 * Walks the road ahead of the matched car until a junction with lanes is found, then hands the
 * model an approach line whose points carry the metres left to that junction. The matched element
 * is tried first and, failing that, the items of the route, with a LaneFollower doing the lane
 * work for both. m_visited ties successive updates together: while the car's element is in it the
 * walk is not repeated, and an empty list makes the next update start afresh.
 */
#include "nav/RoadAheadLanes.h"

#include "gps/RoadAhead.h"
#include "map/MapMetrics.h"

#include <algorithm>
#include <cmath>

namespace {

bool samePoint(const gfx::Point& a, const gfx::Point& b) { return a.x == b.x && a.y == b.y; }

gfx::Point flat(const gfx::MapPoint& p) { return {p.x, p.y}; }

}  // namespace

void RoadAheadLanes::clear()
{
    m_visited.clear();
    m_model.reset();
}

float RoadAheadLanes::lookAhead(float speed, int32_t amn, const RoadAheadRoute& route)
{
    // A speed that is negative, infinite or not a number counts as 0, which leaves the 500 m base.
    const float kmh = std::isfinite(speed) && speed > 0 ? speed : 0;
    // At 90 km/h the base is 90 / 3.6 * 30 = 750 m, and amn 0 adds 200 m to make 950 m. Each step
    // of amn takes 100 m off, so 2 leaves the base as it is.
    float l = std::max(500.0f, kmh / 3.6f * 30.0f) + float(2 - int64_t(std::clamp(amn, -1000, 1000))) * 100.0f;
    if (route.active && route.distanceToNextPoint != 0)
        l = std::min(l, route.distanceToNextPoint);
    return l;
}

void RoadAheadLanes::update(JunctionSource& junctions, const RoadLockMatch* match, bool shown,
    const RoadAheadRoute& route, float speed, int32_t amn)
{
    if (!shown || !match) {
        clear();
        return;
    }
    const uint32_t element = match->elementId;
    if (std::find(m_visited.begin(), m_visited.end(), element) != m_visited.end()) {
        m_model.updateDistance(match->projected, match->segmentEnd);
        return;
    }
    clear();
    const float limit = lookAhead(speed, amn, route);

    // The rest of the matched element: from the car to the segment's end, then point by point.
    const os::Vector<gfx::MapPoint>& points = match->points;
    // Stays at points.size() until the matched segment is found, then holds the index of its end
    // point.
    size_t at = points.size();
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (samePoint(flat(points[i]), match->segmentStart) && samePoint(flat(points[i + 1]), match->segmentEnd)) {
            at = i + 1;
            break;
        }
    if (at == points.size())
        return;
    std::vector<LaneApproachPoint> approach;
    float sum = MapMetrics::distanceMetres(match->projected, match->segmentEnd);
    // Until the backward pass at the end, distance holds the metres from a point to the following
    // one, not to the junction.
    approach.push_back({match->projected.x, match->projected.y, sum});
    for (size_t i = at; i + 1 < points.size(); ++i) {
        const float step = MapMetrics::distanceMetres(flat(points[i]), flat(points[i + 1]));
        approach.push_back({points[i].x, points[i].y, step});
        sum += step;
    }
    if (sum > limit)
        return;

    LaneFollower follower(junctions, m_model);
    std::vector<uint32_t> connectors;
    m_visited.push_back(element);
    bool found = follower.computeLanes(element, route.elements, m_visited, route.active, connectors);
    if (found) {
        const gfx::MapPoint& last = points[points.size() - 1];
        approach.push_back({last.x, last.y, 0});
    } else if (!route.items.empty()) {
        // On the route: the approach runs along its items from the first.
        const RoadAheadItem& first = route.items.front();
        approach.clear();
        sum = MapMetrics::distanceMetres(match->projected, first.point);
        approach.push_back({match->projected.x, match->projected.y, sum});
        uint32_t current = first.element;
        for (const RoadAheadItem& item : route.items) {
            if (item.routePoint)
                break;
            // The lanes of an element are computed once the walk reaches an item of the next one;
            // that item's point then closes the approach with 0 metres.
            if (item.element != current) {
                m_visited.push_back(current);
                found = follower.computeLanes(current, route.elements, m_visited, route.active, connectors);
                current = item.element;
                if (found) {
                    approach.push_back({item.point.x, item.point.y, 0});
                    break;
                }
            }
            if (item.manoeuvre)
                break;
            sum += item.sectionLength;
            if (sum > limit)
                break;
            approach.push_back({item.point.x, item.point.y, item.sectionLength});
        }
    }
    if (!found) {
        m_visited.clear();
        return;
    }
    // With the connectors counted as visited, a match on one of them only updates the distance.
    m_visited.insert(m_visited.end(), connectors.begin(), connectors.end());
    // Each point's metres to the junction.
    float toJunction = 0;
    // Steps of 40, 100 and 0 metres become 140, 100 and 0.
    for (auto it = approach.rbegin(); it != approach.rend(); ++it) {
        toJunction += it->distance;
        it->distance = toJunction;
    }
    m_model.setApproach(approach);
}
