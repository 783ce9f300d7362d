#include "search/RouteSegment.h"

#include "os/core/FastMath.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>

float distanceToRectMetres(const gfx::Point& point, const gfx::Rect& rect, int32_t cos)
{
    const gfx::Point nearest{std::clamp(point.x, std::min(rect.minX, rect.maxX), std::max(rect.minX, rect.maxX)),
        std::clamp(point.y, std::min(rect.minY, rect.maxY), std::max(rect.minY, rect.maxY))};
    return groundDistanceMetres(point, nearest, cos);
}

bool RouteSegment::hitTest(const gfx::Rect& rect, int32_t cos)
{
    const int64_t minX = int64_t(centre.x) - halfWidth;
    const int64_t maxX = int64_t(centre.x) + halfWidth;
    const int64_t minY = int64_t(centre.y) - halfHeight;
    const int64_t maxY = int64_t(centre.y) + halfHeight;
    const bool overlaps = minX <= rect.maxX && rect.minX <= maxX && minY <= rect.maxY && rect.minY <= maxY;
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
    while (m_next < m_elements.size() && walked < stepMetres) {
        const uint32_t index = m_next++;
        RoadElement element;
        gfx::Point p1;
        gfx::Point p2;
        if (!m_roads.loadRoadElement(m_elements[index], element, RoadElement::partLinks)
            || !m_roads.roadNodePosition(element.sourceNode, p1) || !m_roads.roadNodePosition(element.targetNode, p2))
            continue;
        const gfx::Point s = m_first ? m_start : p1;
        RouteSegment segment;
        segment.element = index;
        segment.centre = {s.x / 2 + p2.x / 2, s.y / 2 + p2.y / 2};
        segment.routeDistance = m_routeDistance;
        m_startDistances[index] = m_routeDistance;
        const float length = float(element.length);
        const float added = m_first ? mapDistanceMetres(m_start, p2) : length;
        m_routeDistance += uint32_t(std::max(0, os::floorToInt(added)));
        m_first = false;
        m_lastStart = s;
        segment.radius = length * 0.5f + RouteSegment::searchRadius;
        segment.halfHeight = metresToMapUnits(segment.radius);
        segment.halfWidth = os::mulDiv(segment.halfHeight, 32768, m_cos);
        walked += length;
        if (!segments.push_back(segment))
            return built;
        built = true;
    }
    return built;
}
