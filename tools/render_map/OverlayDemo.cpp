#include "OverlayDemo.h"

#include "render/view/MapUnits.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

#include <fstream>
#include <iterator>

namespace rendermap {

namespace {

// A leg without calculated geometry: the route line joins its ends straight.
class StraightLeg final : public render::RouteLeg {
public:
    render::IteratorPtr<render::RoutePoint> pointsFrom(uint32_t) const override
    {
        return render::IteratorPtr<render::RoutePoint>(new render::ListIterator<render::RoutePoint>({}));
    }
    uint32_t buildLines(const MapView&, PointPools&, gfx::MapPoint&, gfx::MapPoint&, render::RouteLegPieces&,
                        OnlineDataLayer*) const override
    {
        return 0;
    }
    bool joinsStartConnector() const override { return false; }
};

const StraightLeg straightLeg;

gfx::MapPoint mapPointOf(const std::pair<double, double>& latLon)
{
    return {degreesToMapUnits(latLon.second), degreesToMapUnits(latLon.first), 0};
}

gfx::MapPoint thirdOfTheWay(const gfx::MapPoint& from, const gfx::MapPoint& to)
{
    return {int32_t(from.x + (int64_t(to.x) - from.x) / 3), int32_t(from.y + (int64_t(to.y) - from.y) / 3), 0};
}

}  // namespace

TurnPath::TurnPath(const gfx::MapPoint& from, const gfx::MapPoint& at, const gfx::MapPoint& to)
{
    m_points[0].point = thirdOfTheWay(at, from);
    m_points[1].point = at;
    m_points[2].point = thirdOfTheWay(at, to);
}

render::IteratorPtr<render::RoutePoint> TurnPath::iterator() const
{
    os::Vector<const render::RoutePoint*> points;
    for (const render::RoutePoint& p : m_points)
        points.push_back(&p);
    return render::IteratorPtr<render::RoutePoint>(new render::ListIterator<render::RoutePoint>(std::move(points)));
}

DemoRoute::DemoRoute(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 2)
        return;
    m_start.point = mapPointOf(points[0]);
    for (size_t i = 1; i < points.size(); ++i) {
        render::RoutePoint point;
        point.point = mapPointOf(points[i]);
        m_points.push_back(point);
    }
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        const gfx::MapPoint& from = i == 0 ? m_start.point : m_points[i - 1].point;
        m_turns.push_back(std::make_unique<TurnPath>(from, m_points[i].point, m_points[i + 1].point));
        m_manoeuvres.push_back(render::Manoeuvre{m_turns.back().get()});
    }
}

render::IteratorPtr<render::Manoeuvre> DemoRoute::manoeuvresInView(const MapView&) const
{
    os::Vector<const render::Manoeuvre*> manoeuvres;
    for (const render::Manoeuvre& m : m_manoeuvres)
        manoeuvres.push_back(&m);
    return render::IteratorPtr<render::Manoeuvre>(new render::ListIterator<render::Manoeuvre>(std::move(manoeuvres)));
}

bool DemoRoute::routeBounds(gfx::Rect& out) const
{
    if (m_points.empty())
        return false;
    out.setEmpty();
    gfx::Rect::extend(out, m_start.point.point());
    for (const render::RoutePoint& p : m_points)
        gfx::Rect::extend(out, p.point.point());
    return true;
}

render::IteratorPtr<render::RouteLeg> DemoRoute::routeItemCursor() const
{
    os::Vector<const render::RouteLeg*> legs;
    for (size_t i = 0; i < m_points.size(); ++i)
        legs.push_back(&straightLeg);
    return render::IteratorPtr<render::RouteLeg>(new render::ListIterator<render::RouteLeg>(std::move(legs)));
}

render::IteratorPtr<render::RoutePoint> DemoRoute::routePoints(uint32_t) const
{
    os::Vector<const render::RoutePoint*> points;
    for (const render::RoutePoint& p : m_points)
        points.push_back(&p);
    return render::IteratorPtr<render::RoutePoint>(new render::ListIterator<render::RoutePoint>(std::move(points)));
}

bool DemoRoute::startPoint(render::RoadPosition& out) const
{
    if (m_points.empty())
        return false;
    out = m_start;
    return true;
}

bool DemoRoute::makeCurrentPositionPoint(render::RoadPosition&) const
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
