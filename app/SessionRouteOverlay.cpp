/*
 * Converts a navigation session's route into the records the map overlays draw. The queries for
 * legs and route points copy the data into a vector and hand it out behind an owning iterator, so
 * the caller can step through it without going back to the route objects. A leg becomes a LegView,
 * which copies its points when built and later gives them out as point records or as one polyline.
 * The overlay itself keeps only the session reference, so each call reads the session's present
 * state.
 */
#include "app/SessionRouteOverlay.h"

#include "map/StyledPolyline.h"
#include "nav/NavigationSession.h"

#include <vector>

namespace {

// An iterator over items it owns, handed out as their interface.
template <typename T, typename Stored = T>
class OwningIterator final : public render::Iterator<T> {
public:
    explicit OwningIterator(std::vector<Stored> items)
        : m_items(std::move(items))
    {
    }
    bool isValid() const override { return m_at < m_items.size(); }
    // Does no range check: callers must see isValid return true first.
    const T& current() const override { return m_items[m_at]; }
    void next() override { ++m_at; }

private:
    // Stored may be a class derived from T: legs are kept by value as LegView and given out as
    // render::RouteLeg, which a vector of T could not do.
    std::vector<Stored> m_items;
    size_t m_at = 0;
};

std::vector<gfx::MapPoint> positionsOf(route::RouteLeg& leg)
{
    std::vector<gfx::MapPoint> out;
    for (route::IteratorPtr<route::RoutePoint> p = leg.points(0); route::isValid(p); p->next())
        out.push_back(p->current()->position);
    return out;
}

// One leg of the route for one frame: its points as one line.
class LegView final : public render::RouteLeg {
public:
    explicit LegView(route::RouteLeg& leg)
        : m_points(positionsOf(leg))
    {
    }
    render::IteratorPtr<render::RoutePoint> pointsFrom(uint32_t index) const override
    {
        std::vector<render::RoutePoint> items;
        // A leg of fewer than two points yields nothing here, in step with buildLines, which makes
        // no line for it. With 5 points and index 3 the records are points 3 and 4; an index past
        // the end gives an empty iterator.
        for (size_t i = index; m_points.size() >= 2 && i < m_points.size(); ++i) {
            render::RoutePoint p;
            p.point = m_points[i];
            items.push_back(p);
        }
        return render::IteratorPtr<render::RoutePoint>(new OwningIterator<render::RoutePoint>(std::move(items)));
    }
    uint32_t buildLines(const MapView&, PointPools& pools, gfx::MapPoint& first, gfx::MapPoint& last,
        render::RouteLegPieces& pieces, OnlineDataLayer*) const override
    {
        if (m_points.size() < 2)
            return 0;
        os::RefPtr<StyledPolyline> line(new StyledPolyline);
        gfx::MapPoint* entries = line->appendMapPoints(pools, uint32_t(m_points.size()));
        // When no entries are handed out the leg counts as zero lines, and first, last and pieces
        // stay as they were.
        if (!entries)
            return 0;
        for (size_t i = 0; i < m_points.size(); ++i)
            entries[i] = m_points[i];
        first = m_points.front();
        last = m_points.back();
        pieces.push_back(line);
        return 1;
    }
    bool joinsStartConnector() const override { return false; }

private:
    std::vector<gfx::MapPoint> m_points;
};

// Carries over the point and the name, and nothing else of the route's position.
render::RoadPosition overlayPosition(const route::RoadPosition& position)
{
    render::RoadPosition out;
    out.point = position.point;
    out.name = position.name;
    return out;
}

}  // namespace

// The leading :: is needed: inside this class the bare name means the base class,
// render::NavigationSession.
SessionRouteOverlay::SessionRouteOverlay(::NavigationSession& session)
    : m_session(session)
{
}

bool SessionRouteOverlay::hasActiveRoute() const
{
    return m_session.hasActiveRoute();
}

render::IteratorPtr<render::Manoeuvre> SessionRouteOverlay::manoeuvresInView(const MapView&) const
{
    // An iterator that is invalid from the start, so callers can loop over it without a null
    // check.
    return render::IteratorPtr<render::Manoeuvre>(new OwningIterator<render::Manoeuvre>({}));
}

bool SessionRouteOverlay::routeBounds(gfx::Rect& out) const
{
    return m_session.routeBounds(out);
}

render::IteratorPtr<render::RouteLeg> SessionRouteOverlay::routeItemCursor() const
{
    route::Route* route = m_session.route();
    // Here the result holds no iterator at all, unlike a route without legs, which gives an empty
    // one. Callers have to allow for both.
    if (!route || !m_session.hasActiveRoute())
        return {};
    std::vector<LegView> legs;
    // Each LegView copies its leg's points at this moment, so later changes to the route do not
    // reach the legs handed out.
    for (auto leg = route->legs(); route::isValid(leg); leg->next())
        legs.emplace_back(**leg->current());
    return render::IteratorPtr<render::RouteLeg>(new OwningIterator<render::RouteLeg, LegView>(std::move(legs)));
}

render::IteratorPtr<render::RoutePoint> SessionRouteOverlay::routePoints(uint32_t) const
{
    std::vector<render::RoutePoint> points;
    for (auto target = m_session.routePoints(0); route::isValid(target); target->next()) {
        render::RoutePoint p;
        p.point = target->current()->position;
        p.flags = target->current()->flags;
        // No point is filtered out here; each keeps its own flags, so the caller can choose by
        // them.
        points.push_back(p);
    }
    return render::IteratorPtr<render::RoutePoint>(new OwningIterator<render::RoutePoint>(std::move(points)));
}

bool SessionRouteOverlay::startPoint(render::RoadPosition& out) const
{
    route::RoadPosition start;
    // On failure out is left untouched.
    if (!m_session.startPoint(start))
        return false;
    out = overlayPosition(start);
    return true;
}

bool SessionRouteOverlay::makeCurrentPositionPoint(render::RoadPosition& out) const
{
    route::RoadPosition position;
    // The :: reaches the free function, as the bare name would find this method. Unlike
    // startPoint, out is overwritten even when the position is not known, so callers must go by
    // the result.
    const bool known = ::makeCurrentPositionPoint(m_session, position);
    out = overlayPosition(position);
    return known;
}
