/*
 * Turns the route, track and position options into the objects the renderer asks for while it
 * draws overlays. DemoRoute computes its points, legs and arrows once in the constructor, and its
 * other methods hand out iterators over those lists or copies of the start. OverlayDemo registers
 * itself as the overlay source when constructed and withdraws in its destructor, so the options
 * and the image cache must outlive it. The track appears only after load has succeeded.
 */
#include "OverlayDemo.h"

#include "map/route/RoutePointList.h"
#include "render/view/MapUnits.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

#include <fstream>
#include <iterator>

namespace rendermap {

namespace {

// The pair is latitude first, while a map point has longitude in x, so the two swap here.
gfx::MapPoint mapPointOf(const std::pair<double, double>& latLon)
{
    return {degreesToMapUnits(latLon.second), degreesToMapUnits(latLon.first), 0};
}

gfx::MapPoint thirdOfTheWay(const gfx::MapPoint& from, const gfx::MapPoint& to)
{
    // The difference is taken in 64 bits because two points can lie further apart than 32 bits
    // hold: from -1500000000 to 1500000000 is 3000000000, a third of it 1000000000, and the result
    // -500000000 fits again.
    return {int32_t(from.x + (int64_t(to.x) - from.x) / 3), int32_t(from.y + (int64_t(to.y) - from.y) / 3), 0};
}

route::RoutePoint pointAt(const gfx::MapPoint& where)
{
    route::RoutePoint point;
    point.position = where;
    return point;
}

}  // namespace

DemoRoute::DemoRoute(const std::vector<std::pair<double, double>>& points)
{
    // Too few points leave every list empty, which hasActiveRoute reports as no route.
    if (points.size() < 2)
        return;
    m_start.point = mapPointOf(points[0]);
    // The start stays out of m_points, so four points on the command line give three route points,
    // three legs and two arrows.
    for (size_t i = 1; i < points.size(); ++i) {
        route::RoadPosition plan;
        plan.point = mapPointOf(points[i]);
        m_points.emplace_back(plan);
        // A leg without points: the route line joins its ends straight.
        m_legs.push_back(std::make_shared<route::RoutePointList>());
    }
    // Stops one short of the end: the destination has no leaving leg to point along. The first via
    // point takes m_start as its predecessor.
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        const gfx::MapPoint& from = i == 0 ? m_start.point : m_points[i - 1].position;
        const gfx::MapPoint& at = m_points[i].position;
        const gfx::MapPoint& to = m_points[i + 1].position;
        // Both thirds are measured from the via point: with the via at 900 and the previous point
        // at 0, the path begins at 600.
        std::vector<route::RoutePoint> path{pointAt(thirdOfTheWay(at, from)), pointAt(at), pointAt(thirdOfTheWay(at, to))};
        route::RoutePoint arrow = pointAt(at);
        arrow.manoeuvre = route::Manoeuvre::silent(
            route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(std::move(path))));
        m_arrows.push_back(arrow);
    }
}

route::IteratorPtr<route::RoutePoint> DemoRoute::manoeuvresInView(const MapPainterView&) const
{
    // The view is ignored, so arrows outside the picture are handed out too.
    return route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(m_arrows));
}

bool DemoRoute::routeBounds(gfx::Rect& out) const
{
    if (m_points.empty())
        return false;
    // Emptied first, so that an old value of out cannot widen the bounds; the start is added by
    // itself because m_points lacks it.
    out.setEmpty();
    gfx::Rect::extend(out, m_start.point.point());
    for (const route::RoutePointEx& p : m_points)
        gfx::Rect::extend(out, p.position.point());
    return true;
}

render::RouteLegCursor DemoRoute::routeItemCursor() const
{
    return render::RouteLegCursor(new route::ListIterator<std::shared_ptr<route::RouteLeg>>(m_legs));
}

route::IteratorPtr<route::RoutePointEx> DemoRoute::routePoints(uint32_t first) const
{
    return route::IteratorPtr<route::RoutePointEx>(new route::ListIterator<route::RoutePointEx>(m_points, first));
}

bool DemoRoute::startPoint(route::RoadPosition& out) const
{
    if (m_points.empty())
        return false;
    out = m_start;
    return true;
}

bool DemoRoute::makeCurrentPositionPoint(route::RoadPosition&) const
{
    return false;
}

OverlayDemo::OverlayDemo(const RenderOptions& options, ImageCache* images)
    : m_options(options)
    , m_images(images)
{
    if (!options.route.empty())
        m_route = std::make_unique<DemoRoute>(options.route);
    render::setOverlaySources(this);
}

OverlayDemo::~OverlayDemo()
{
    render::setOverlaySources(nullptr);
    // Clears the recent track only if this object's ring is the installed one; load can fail after
    // creating m_ring. It must happen here, before the ring and its lock are destroyed as members.
    if (m_ring && render::recentTrackRing() == m_ring.get())
        render::setRecentTrack(nullptr, nullptr);
}

bool OverlayDemo::load(std::string& error)
{
    if (m_options.trackPath.empty())
        return true;
    std::ifstream in(m_options.trackPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_ring = std::make_unique<render::RecentTrackRing>();
    if (!in.good() && !in.eof()) {
        error = "cannot read " + m_options.trackPath;
        return false;
    }
    if (!m_ring->read(bytes.data(), bytes.size())) {
        error = m_options.trackPath + ": a track ring has " + std::to_string(render::RecentTrackRing::fileSize) + " bytes";
        return false;
    }
    // Installed last, so a file that was refused never reaches the renderer.
    render::setRecentTrack(m_ring.get(), &m_lock);
    return true;
}

render::PositionAnswer OverlayDemo::currentPosition(uint32_t) const
{
    render::PositionAnswer answer;
    if (!m_options.hasPosition)
        return answer;
    answer.x = degreesToMapUnits(m_options.positionLongitude);
    answer.y = degreesToMapUnits(m_options.positionLatitude);
    answer.flags = render::PositionAnswer::validPosition;
    if (m_options.hasHeading) {
        answer.direction = float(m_options.heading);
        answer.flags |= render::PositionAnswer::validDirection;
    }
    return answer;
}

ImageRef OverlayDemo::picture(const char16_t* name) const
{
    if (!m_images)
        return {};
    // The name must not be null here; only four skin pictures are known, and another name gives an
    // empty reference.
    const std::u16string wanted(name);
    const NamedImage known = wanted == u"arr.png"         ? NamedImage::arr
                             : wanted == u"rp_green.png"  ? NamedImage::rp_green
                             : wanted == u"rp_yellow.png" ? NamedImage::rp_yellow
                             : wanted == u"rp_red.png"    ? NamedImage::rp_red
                                                          : NamedImage::none;
    if (known == NamedImage::none)
        return {};
    return m_images->get(namedImage(known));
}

}  // namespace rendermap
