/*
 * Cuts a route into per-element segments with a search circle and box, then measures how far along
 * that route an object's point lies. RouteSegmentWalker records a start distance for each element
 * it gets through, and RouteDistanceMeter skips elements without one, so the walk must have passed
 * an element before objects near it can be measured. The meter tries the route element itself
 * first and then side roads, where SideRoadVisitor takes the expansion's visits and calls back
 * into the meter for shapes and access tests. Visits are recorded per node and replayed for later
 * points.
 */
#include "search/RouteSegment.h"

#include "os/core/FastMath.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>

float distanceToRectMetres(const gfx::Point& point, const gfx::Rect& rect, int32_t cos)
{
    // std::clamp needs its low bound first, so the edges are ordered here and a rectangle with
    // swapped edges still works.
    const gfx::Point nearest{std::clamp(point.x, std::min(rect.minX, rect.maxX), std::max(rect.minX, rect.maxX)),
        std::clamp(point.y, std::min(rect.minY, rect.maxY), std::max(rect.minY, rect.maxY))};
    return groundDistanceMetres(point, nearest, cos);
}

bool RouteSegment::hitTest(const gfx::Rect& rect, int32_t cos)
{
    // 64-bit sums keep a box near the edge of the coordinate range from overflowing.
    const int64_t minX = int64_t(centre.x) - halfWidth;
    const int64_t maxX = int64_t(centre.x) + halfWidth;
    const int64_t minY = int64_t(centre.y) - halfHeight;
    const int64_t maxY = int64_t(centre.y) + halfHeight;
    const bool overlaps = minX <= rect.maxX && rect.minX <= maxX && minY <= rect.maxY && rect.minY <= maxY;
    // The box test spares most distance work; the circle then rejects corners. With radius 500, a
    // rectangle starting 400 m east and 400 m north is about 566 m away and misses.
    hit = overlaps && distanceToRectMetres(centre, rect, cos) < radius ? 1 : 0;
    return hit != 0;
}

RouteSegmentWalker::RouteSegmentWalker(RouteRoads& roads, const os::Vector<uint32_t>& elementIds,
    const gfx::Point& start, int32_t cos)
    : m_roads(roads)
    , m_start(start)
    , m_lastStart(start)
    , m_cos(cos > 0 ? cos : 1)
{
    m_elements.assign(elementIds);
    // Runs parallel to m_elements, and an entry keeps noDistance until extend builds that
    // element's segment.
    m_startDistances.reserve(elementIds.size());
    for (uint32_t i = 0; i < elementIds.size(); ++i)
        m_startDistances.push_back(noDistance);
}

uint32_t RouteSegmentWalker::routeDistanceAt(uint32_t elementIndex) const
{
    return elementIndex < m_startDistances.size() ? m_startDistances[elementIndex] : noDistance;
}

bool RouteSegmentWalker::extend(os::Vector<RouteSegment>& segments)
{
    float walked = 0.0f;
    bool built = false;
    // The limit is tested before each element, so the last one may overshoot: lengths 3000, 1500
    // and 1200 give three segments and 5700 m.
    while (m_next < m_elements.size() && walked < stepMetres) {
        // Advancing before the load means an unreadable element is not tried again.
        const uint32_t index = m_next++;
        RoadElement element;
        gfx::Point p1;
        gfx::Point p2;
        if (!m_roads.loadRoadElement(m_elements[index], element, RoadElement::partLinks)
            || !m_roads.roadNodePosition(element.sourceNode, p1) || !m_roads.roadNodePosition(element.targetNode, p2))
            continue;
        // m_first stays set until an element loads, so A replaces the source node of the first
        // readable one.
        const gfx::Point s = m_first ? m_start : p1;
        RouteSegment segment;
        segment.element = index;
        // Halving before adding avoids 32-bit overflow at the cost of a unit or so of rounding.
        segment.centre = {s.x / 2 + p2.x / 2, s.y / 2 + p2.y / 2};
        segment.routeDistance = m_routeDistance;
        m_startDistances[index] = m_routeDistance;
        const float length = float(element.length);
        // The first element counts only the straight distance from A to its target node, while
        // walked below still takes its full length.
        const float added = m_first ? mapDistanceMetres(m_start, p2) : length;
        m_routeDistance += uint32_t(std::max(0, os::floorToInt(added)));
        m_first = false;
        m_lastStart = s;
        // Half the length plus 400 m lets the circle reach past both ends: a 200 m element gets
        // 500 m.
        segment.radius = length * 0.5f + RouteSegment::searchRadius;
        segment.halfHeight = metresToMapUnits(segment.radius);
        // A metre spans more x units as the cosine shrinks: at 16384, half the Q15 one, a half
        // height of 1000 gives a half width of 2000.
        segment.halfWidth = os::mulDiv(segment.halfHeight, 32768, m_cos);
        walked += length;
        if (!segments.push_back(segment))
            return built;
        built = true;
    }
    return built;
}

SideRoadVisitor::SideRoadVisitor(SideRoadHost& host, const gfx::Point& point, int32_t offset, int32_t cos)
    : m_host(host)
    , m_point(point)
    , m_offset(offset)
    , m_cos(cos > 0 ? cos : 1)
{
}

bool SideRoadVisitor::canContinue(float driven) const { return !m_nameMismatch && driven < reach; }

uint8_t SideRoadVisitor::stateOf(uint32_t node) const
{
    const auto it = m_states.find(node);
    return it == m_states.end() ? uint8_t(notDone) : it->second;
}

void SideRoadVisitor::replay(const os::Vector<SideRoadVisit>& visits)
{
    os::Vector<SideRoadVisit>* record = m_record;
    // Recording is switched off so that visit cannot append to a list, perhaps the very one being
    // looped over.
    m_record = nullptr;
    for (const SideRoadVisit& v : visits) {
        if (!canContinue(v.driven))
            break;
        visit(v.node, v.element, v.length, v.driven);
    }
    m_record = record;
}

void SideRoadVisitor::visit(uint32_t node, uint32_t element, float length, float driven)
{
    const uint8_t state = stateOf(node);
    // A done state depends on the object's point, so those visits are still recorded for other
    // points.
    if (m_record && state != doneAndCut)
        m_record->push_back({node, element, length, driven});
    if (state != notDone)
        return;
    // canContinue sees the driven metres without the offset, so the reach is tested again here:
    // offset 120 plus 200 driven is 320 and is dropped.
    const float d = driven + float(m_offset);
    if (d >= reach)
        return;
    check(node, element, length, d, d + length >= reach);
}

bool SideRoadVisitor::reaches(uint32_t node, float length, float driven)
{
    gfx::Point at;
    if (!m_host.roadNodePosition(node, at))
        return false;
    // A cheap bound before loading the shape: after 250 m, an 80 m road can bring the drive only
    // 50 m closer, so the object must lie within 150 m of the node.
    return groundDistanceMetres(at, m_point, m_cos) < std::min(reach - driven, length) + nearRoad;
}

void SideRoadVisitor::check(uint32_t node, uint32_t element, float length, float driven, bool cut)
{
    if (!reaches(node, length, driven))
        return;
    RoadElement road;
    if (!m_host.loadElementShape(element, road) || road.points.size() < 2)
        return;
    // The shape from its first point, cut where the drive reaches 300 m.
    os::Vector<gfx::Point> shape;
    shape.push_back(road.points[0]);
    float along = driven;
    for (uint32_t i = 1; i < road.points.size(); ++i) {
        const gfx::Point& a = road.points[i - 1];
        const gfx::Point& b = road.points[i];
        const float piece = groundDistanceMetres(a, b, m_cos);
        if (cut && along + piece >= reach) {
            // With 250 m driven and an 80 m piece, t is 0.625 and the shape ends where the drive
            // reaches 300 m.
            const float t = piece > 0 ? (reach - along) / piece : 0.0f;
            shape.push_back({a.x + int32_t(std::lround(double(b.x - a.x) * t)),
                a.y + int32_t(std::lround(double(b.y - a.y) * t))});
            break;
        }
        shape.push_back(b);
        along += piece;
    }
    gfx::Point projection;
    int32_t piece = 0;
    if (nearestPointOnPolyline(shape.data(), int32_t(shape.size()), m_point, m_cos, false, projection, piece) < 0) {
        piece = 0;
        projection = shape[0];
    }
    const float perpendicular = groundDistanceMetres(m_point, projection, m_cos);
    if (perpendicular < nearRoad) {
        float toProjection = 0;
        for (int32_t i = 0; i < piece; ++i)
            toProjection += groundDistanceMetres(shape[uint32_t(i)], shape[uint32_t(i) + 1], m_cos);
        toProjection += groundDistanceMetres(shape[uint32_t(piece)], projection, m_cos);
        const float total = driven + toProjection + perpendicular;
        // The access test is asked only for a way shorter than the best so far.
        if (!m_found || float(m_best) > total) {
            bool mismatch = false;
            const bool access = m_host.isAccessRoad(element, road, mismatch);
            // Makes canContinue false, which ends the expansion or replay.
            if (mismatch)
                m_nameMismatch = true;
            if (access) {
                m_best = int32_t(total);
                m_bestElement = element;
                m_found = true;
            }
        }
    } else if (!cut) {
        // 400 is the 300 m reach plus the 100 m nearness. The object is at least perpendicular
        // away from this road, so beyond that sum no drive on from the node can come near enough.
        if (driven + perpendicular - length > 400.0f)
            m_states[node] = done;
        if (driven + perpendicular > 400.0f)
            m_states[road.targetNode] = done;
    }
    if (cut)
        m_states[road.targetNode] = doneAndCut;
}

RouteDistanceMeter::RouteDistanceMeter(RouteNetwork& network, const RouteSegmentWalker& walker,
    const os::Vector<uint32_t>& elementIds, const gfx::Point& a, const gfx::Point& b, int32_t cos)
    : m_network(network)
    , m_walker(walker)
    , m_a(a)
    , m_b(b)
    , m_cos(cos > 0 ? cos : 1)
{
    m_elements.assign(elementIds);
}

bool RouteDistanceMeter::loadElementShape(uint32_t elementId, RoadElement& element)
{
    const RoadElement* cached = cachedElement(elementId);
    if (!cached)
        return false;
    element = *cached;
    return true;
}

const RoadElement* RouteDistanceMeter::cachedElement(uint32_t id)
{
    auto it = m_cache.find(id);
    if (it == m_cache.end()) {
        os::OwnedPtr<RoadElement> element(new RoadElement);
        // A failed load is cached as null, so it is not repeated until the cache is cleared.
        if (!m_network.loadRoadElement(id, *element, RoadElement::partLinks | RoadElement::partGeometry)
            || element->points.size() < 2)
            element.reset();
        it = m_cache.emplace(id, std::move(element)).first;
    }
    return it->second.get();
}

bool RouteDistanceMeter::roadNodePosition(uint32_t nodeId, gfx::Point& point)
{
    return m_network.roadNodePosition(nodeId, point);
}

bool RouteDistanceMeter::isAccessRoad(uint32_t elementId, const RoadElement& element, bool& nameMismatch)
{
    return m_network.isAccessRoad(m_point, elementId, element, nameMismatch);
}

const RoadElement* RouteDistanceMeter::loadElement(uint32_t index)
{
    // The cache holds the elements of the last 500 segments or so.
    if (index > m_cacheBase + 500) {
        // Frees the elements, so pointers from earlier calls dangle. With base 0, index 501 clears
        // the cache and the next clear comes above 1001.
        m_cache.clear();
        m_cacheBase = index;
    }
    return cachedElement(m_elements[index]);
}

bool RouteDistanceMeter::sideRoadDistance(uint32_t node, int32_t offset, int32_t& total)
{
    SideRoadVisitor visitor(*this, m_point, offset, m_cos);
    const auto cached = m_sideRoads.find(node);
    if (cached != m_sideRoads.end()) {
        visitor.replay(cached->second);
    } else {
        // The entry exists even if nothing is visited, so an empty expansion is also remembered.
        // References into the map survive later insertions.
        os::Vector<SideRoadVisit>& record = m_sideRoads[node];
        visitor.setRecording(&record);
        m_network.exploreFromNode(node, visitor);
    }
    total = visitor.bestTotal();
    return visitor.found();
}

RouteDistanceMeter::Answer RouteDistanceMeter::routeDistance(const gfx::Point& point,
    const os::Vector<uint32_t>& elements, uint32_t& distance)
{
    // Must be set before any side-road search, because isAccessRoad passes it on for the visitor.
    m_point = point;
    bool listed = false;
    const uint32_t last = m_elements.size() - 1;
    // The first element that yields a way decides the answer, not the shortest over all, so the
    // order of the list matters.
    for (uint32_t index : elements) {
        if (index >= m_elements.size())
            continue;
        const uint32_t startDistance = m_walker.routeDistanceAt(index);
        const RoadElement* element = loadElement(index);
        if (!element || startDistance == RouteSegmentWalker::noDistance)
            continue;
        const os::Vector<gfx::Point>& shape = element->points;
        const gfx::Point mid{shape[0].x / 2 + shape.back().x / 2, shape[0].y / 2 + shape.back().y / 2};
        const float length = float(element->length);
        // Same circle as the walker's segments, used to skip the projection work for distant
        // points.
        if (groundDistanceMetres(point, mid, m_cos) > length * 0.5f + RouteSegment::searchRadius)
            continue;
        // The stretch of the element that the route drives: from A on the first element, up
        // to B (and at most 300 m beyond, the overhang) on the last one.
        os::Vector<gfx::Point> line;
        gfx::Point lineStart = shape[0];
        float overhang = 0;
        const bool firstElement = index == 0;
        // A route of one element counts as the first, so it starts at A and is not cut at B.
        const bool lastElement = index == last && !firstElement;
        gfx::Point projected;
        int32_t piece = 0;
        if (firstElement) {
            nearestPointOnPolyline(shape.data(), int32_t(shape.size()), m_a, m_cos, false, projected, piece);
            lineStart = projected;
            line.push_back(m_a);
            for (uint32_t i = uint32_t(piece) + 1; i < shape.size(); ++i)
                line.push_back(shape[i]);
        } else if (lastElement) {
            nearestPointOnPolyline(shape.data(), int32_t(shape.size()), m_b, m_cos, false, projected, piece);
            for (uint32_t i = 0; i <= uint32_t(piece); ++i)
                line.push_back(shape[i]);
            line.push_back(projected);
            gfx::Point at = projected;
            for (uint32_t i = uint32_t(piece) + 1; i < shape.size(); ++i) {
                const float step = groundDistanceMetres(at, shape[i], m_cos);
                // Steps of 120, 100 and 90 m stop after the second, with an overhang of 220.
                if (overhang + step >= SideRoadVisitor::reach)
                    break;
                overhang += step;
                line.push_back(shape[i]);
                at = shape[i];
            }
        } else {
            line.assign(shape);
        }
        gfx::Point onRoute;
        int32_t segment = 0;
        if (line.size() < 2
            || nearestPointOnPolyline(line.data(), int32_t(line.size()), point, m_cos, false, onRoute, segment) < 0)
            continue;
        const int32_t perpendicular = os::floorToInt(groundDistanceMetres(point, onRoute, m_cos));
        if (perpendicular <= int32_t(SideRoadVisitor::nearRoad)) {
            const uint32_t along = uint32_t(std::max(0, os::floorToInt(groundDistanceMetres(lineStart, onRoute, m_cos))));
            bool mismatch = false;
            if (m_network.isAccessRoad(point, m_elements[index], *element, mismatch)) {
                // For example, a start at 5200, 80 m along and 30 m aside give 5310.
                distance = startDistance + along + uint32_t(perpendicular);
                return found;
            }
        }
        if (perpendicular > int32_t(RouteSegment::searchRadius))
            continue;
        int32_t sideTotal = 0;
        if (overhang < SideRoadVisitor::reach
            && sideRoadDistance(element->targetNode, os::floorToInt(overhang), sideTotal)) {
            const float rest = firstElement ? groundDistanceMetres(lineStart, shape.back(), m_cos) : length;
            int64_t total = int64_t(startDistance) + sideTotal + os::floorToInt(rest);
            // The overhang is in both the element's length and the side total, so one is removed:
            // 5000 + 210 + 400 - 150 = 5460.
            if (lastElement)
                total -= os::floorToInt(overhang);
            distance = uint32_t(std::max<int64_t>(0, total));
            return found;
        }
        // Within 400 m but with no way found here; later elements may still give one.
        listed = true;
    }
    return listed ? nearSome : nearNone;
}
