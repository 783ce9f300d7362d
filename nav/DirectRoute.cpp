/*
 * Implements a route leg as a straight line by handing its geometry, bounds, length, cutting and
 * storage to a two-point list. What depends on roads, such as manoeuvres, road objects and jam
 * sections, comes back empty.
 */
#include "nav/DirectRoute.h"

#include "map/route/RoadPosition.h"
#include "map/route/RoutePointList.h"

#include <cmath>

DirectRoute::DirectRoute(const route::RoadPosition& from, const route::RoadPosition& to)
    : m_line(new route::RoutePointList({from.point, to.point}))
{
}

DirectRoute::~DirectRoute() = default;

route::IteratorPtr<route::RoutePoint> DirectRoute::manoeuvreArrows(const MapPainterView&)
{
    return {};
}

route::IteratorPtr<route::RoutePoint> DirectRoute::manoeuvres(uint32_t)
{
    return {};
}

route::IteratorPtr<route::RoutePoint> DirectRoute::points(uint32_t first)
{
    return m_line->points(first);
}

route::IteratorPtr<route::RoadObjects> DirectRoute::roadObjectsFrom(uint32_t)
{
    return {};
}

route::IteratorPtr<route::RoadObjects> DirectRoute::roadObjects()
{
    return {};
}

gfx::Rect DirectRoute::bounds()
{
    return m_line->bounds();
}

float DirectRoute::length()
{
    return m_line->length();
}

int32_t DirectRoute::contextTotal(OnlineDataLayer*, float speed)
{
    // Written as a negated comparison so that a NaN speed is refused as well.
    if (!(speed > 0.5f))
        return -1;
    // The factor 3.6 turns km/h into metres per second: 1000 m at 50 km/h gives 3600 / 50 = 72
    // seconds. The cap avoids converting a double that int32_t can't hold, which is undefined.
    const double seconds = std::floor(3.6 * double(m_line->length()) / double(speed));
    return seconds < 2147483647.0 ? int32_t(seconds) : 2147483647;
}

uint32_t DirectRoute::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines, OnlineDataLayer* traffic)
{
    return m_line->buildLines(view, first, last, lines, traffic);
}

uint32_t DirectRoute::jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer*)
{
    sections.clear();
    return 0;
}

bool DirectRoute::cut(uint32_t count, uint32_t& removed, route::RoutePoint* last)
{
    return m_line->cut(count, removed, last);
}

route::RouteLeg* DirectRoute::clone() const
{
    // The private constructor leaves m_line null, and the other methods use it untested, so it
    // must be filled before the copy is returned.
    DirectRoute* copy = new DirectRoute;
    copy->m_line.reset(static_cast<route::RoutePointList*>(m_line->clone()));
    return copy;
}

void DirectRoute::write(os::OutputStream& stream) const
{
    // Stored as its two points, like any straight leg.
    m_line->write(stream);
}
