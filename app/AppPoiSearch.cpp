/*
 * Supplies the search pages with positions and route points, and starts the search along the
 * active route. The methods that read route points hold the session's lock while they do so. What
 * the route search needs is gathered under that lock as points, element ids and bounds, so the
 * search object is not handed the session itself.
 */
#include "app/AppPoiSearch.h"

#include "app/Application.h"
#include "gps/PositionFilter.h"
#include "nav/NavigationSession.h"
#include "map/route/RoadPosition.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "search/MapRoutePoiMaps.h"

#include <mutex>
#include <vector>

AppPoiSearch::AppPoiSearch(Application& application)
    : m_application(application)
{
}

const PoiTypeCatalogue* AppPoiSearch::catalogue()
{
    return m_application.poiCatalogue();
}

bool AppPoiSearch::estimatePosition(gfx::Point& out)
{
    if (!m_application.hasGpsChain())
        return false;
    float course = 0;
    return m_application.positionFilter().estimatePosition(out, course);
}

gfx::Point AppPoiSearch::cursorPoint()
{
    return MapScreen::referencePoint();
}

bool AppPoiSearch::hasActiveRoute()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute();
}

bool AppPoiSearch::routeAheadPoint(gfx::Point& out)
{
    NavigationSession* session = m_application.navigationSession();
    if (!session || !session->hasActiveRoute())
        return false;
    std::lock_guard<os::Mutex> guard(session->lock());
    const route::IteratorPtr<route::RoutePoint> items = session->routeItems(0);
    // The route can be active and still yield no item; out is then left unchanged.
    if (!route::isValid(items))
        return false;
    out = items->current()->position.point();
    return true;
}

bool AppPoiSearch::routeEndPoint(gfx::Point& out)
{
    NavigationSession* session = m_application.navigationSession();
    if (!session)
        return false;
    std::lock_guard<os::Mutex> guard(session->lock());
    const uint32_t legs = session->routeLegCount();
    // The count is unsigned, so with 0 legs the index below would wrap to 4294967295. With 3 legs,
    // leg 2 is read.
    if (legs == 0)
        return false;
    const route::IteratorPtr<route::RoutePointEx> points = session->routePoints(legs - 1);
    if (!route::isValid(points))
        return false;
    // Takes the element the iterator stands on first, without stepping. searchAlongRoute finds its
    // finish in the same way, so the two need to stay in step.
    out = points->current()->position.point();
    return true;
}

namespace {

// The road elements of the active route in driving order: those the route names, else
// those its points lie on.
os::Vector<uint32_t> activeRouteElements(const NavigationSession& session)
{
    std::vector<uint32_t> ids;
    // Only the first id of each entry is used.
    for (route::IteratorPtr<route::RoadObjects> items = session.routeElements(0); route::isValid(items); items->next())
        ids.push_back(items->current()->ids[0]);
    // The two sources are not mixed: a single element named by the route is enough to leave the
    // points out.
    if (ids.empty()) {
        for (route::IteratorPtr<route::RoutePoint> points = session.routeItems(0); route::isValid(points);
             points->next())
            ids.push_back(points->current()->objectId);
    }
    return routeElementsOfPoints(ids);
}

}  // namespace

os::OwnedPtr<search::PoiResultCursor> AppPoiSearch::searchAlongRoute(const QueryRecord& record, gfx::Point& start)
{
    NavigationSession* session = m_application.navigationSession();
    Map* maps = map();
    if (!session || !maps || !session->hasActiveRoute())
        return {};
    // The route was found active before the lock was taken and could have changed since, so the
    // leg count and the iterator are tested again under it.
    std::lock_guard<os::Mutex> guard(session->lock());
    route::RoadPosition from;
    // Without an explicit start the search runs from the current position, which is the
    // first route item or the view's centre while there is no fix (and answers false then).
    if (!session->startPoint(from))
        session->makeCurrentPositionPoint(from);
    const uint32_t legs = session->routeLegCount();
    if (legs == 0)
        return {};
    const route::IteratorPtr<route::RoutePointEx> last = session->routePoints(legs - 1);
    if (!route::isValid(last))
        return {};
    const gfx::Point finish = last->current()->position.point();
    // Written only after the route's end has been found; on every earlier return the caller's
    // start keeps its value.
    start = from.point.point();
    gfx::Rect bounds;
    // Gives routeBounds a defined, empty rectangle to work on.
    bounds.setEmpty();
    session->routeBounds(bounds);
    os::OwnedPtr<ObjectResultIterator> search(
        new MapRoutePoiSearch(*maps, start, finish, activeRouteElements(*session), record, bounds));
    // Ownership of the search passes to the cursor, which is what the caller keeps.
    return search::PoiResultCursor::ofIterator(std::move(search));
}
