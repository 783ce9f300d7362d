#include "map/route/RoutePointList.h"

#include "map/MapMetrics.h"
#include "os/io/OutputStream.h"

#include <algorithm>

namespace route {

namespace {

gfx::Point planePoint(const gfx::MapPoint& p)
{
    return {p.x, p.y};
}

void writeWord(os::OutputStream& stream, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    os::writeAll(stream, bytes, 4);
}

}  // namespace

RoutePointList::RoutePointList(const std::vector<gfx::MapPoint>& points)
{
    for (const gfx::MapPoint& p : points)
        appendPoint(p);
}

RoutePointList::~RoutePointList() = default;

void RoutePointList::appendPoint(const gfx::MapPoint& point)
{
    if (!m_points.empty()) {
        const gfx::MapPoint& back = m_points.back().position;
        if (back.x == point.x && back.y == point.y && back.z == point.z)
            return;
    }
    RoutePoint p;
    p.position = point;
    p.set(RoutePoint::isRoadPointFlag, false);
    m_points.push_back(p);
    updateDistances();
}

void RoutePointList::updateDistances()
{
    float toEnd = 0;
    for (size_t i = m_points.size(); i-- > 0;) {
        RoutePoint& p = m_points[i];
        p.sectionLength = i + 1 < m_points.size()
            ? MapMetrics::distanceMetres(planePoint(p.position), planePoint(m_points[i + 1].position))
            : 0.0f;
        toEnd += p.sectionLength;
        p.routeDistance = toEnd;
    }
}

IteratorPtr<RoutePoint> RoutePointList::manoeuvreArrows(const MapPainterView&)
{
    return IteratorPtr<RoutePoint>(new EmptyIterator<RoutePoint>);
}

IteratorPtr<RoutePoint> RoutePointList::manoeuvres(uint32_t)
{
    return IteratorPtr<RoutePoint>(new EmptyIterator<RoutePoint>);
}

IteratorPtr<RoutePoint> RoutePointList::points(uint32_t first)
{
    return IteratorPtr<RoutePoint>(new ListIterator<RoutePoint>(m_points, first));
}

IteratorPtr<RoadObjects> RoutePointList::roadObjectsFrom(uint32_t)
{
    return IteratorPtr<RoadObjects>(new EmptyIterator<RoadObjects>);
}

IteratorPtr<RoadObjects> RoutePointList::roadObjects()
{
    return IteratorPtr<RoadObjects>(new EmptyIterator<RoadObjects>);
}

gfx::Rect RoutePointList::bounds()
{
    gfx::Rect box;
    box.setEmpty();
    for (const RoutePoint& p : m_points) {
        box.minX = std::min(box.minX, p.position.x);
        box.minY = std::min(box.minY, p.position.y);
        box.maxX = std::max(box.maxX, p.position.x);
        box.maxY = std::max(box.maxY, p.position.y);
    }
    return box;
}

float RoutePointList::length()
{
    return m_points.empty() ? 0.0f : m_points.front().routeDistance;
}

int32_t RoutePointList::attributeTotal()
{
    return 0;
}

int32_t RoutePointList::contextTotal(OnlineDataLayer*, float)
{
    return 0;
}

int32_t RoutePointList::argumentTotal(OnlineDataLayer*)
{
    return 0;
}

void RoutePointList::notifyLegs(uint32_t) {}

bool RoutePointList::containsObject(uint32_t) const
{
    return false;
}

uint32_t RoutePointList::buildLines(const MapPainterView&, gfx::MapPoint& first, gfx::MapPoint& last,
    RouteLines& lines, OnlineDataLayer*)
{
    lines.clear();
    if (m_points.empty())
        return 0;
    first = m_points.front().position;
    last = m_points.back().position;
    return 0;
}

uint32_t RoutePointList::jamSections(uint32_t, std::vector<JamSection>& sections, OnlineDataLayer*)
{
    sections.clear();
    return 0;
}

bool RoutePointList::cut(uint32_t count, uint32_t& removed, RoutePoint* last)
{
    removed = 0;
    while (removed < count && m_points.size() > 1) {
        if (last)
            *last = m_points.front();
        m_points.erase(m_points.begin());
        ++removed;
    }
    return !m_points.empty();
}

RouteLeg* RoutePointList::clone() const
{
    auto* copy = new RoutePointList;
    copy->m_points = m_points;
    return copy;
}

void RoutePointList::write(os::OutputStream& stream) const
{
    writeWord(stream, uint32_t(m_points.size()));
    for (const RoutePoint& p : m_points) {
        writeWord(stream, uint32_t(p.position.x));
        writeWord(stream, uint32_t(p.position.y));
        writeWord(stream, uint32_t(p.position.z));
    }
}

}  // namespace route
