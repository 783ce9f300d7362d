#include "app/AppPoiSearch.h"

#include "app/Application.h"
#include "gps/PositionFilter.h"
#include "nav/NavigationSession.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"

#include <mutex>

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
    if (MapScreen* screen = MapScreen::current()) {
        if (!screen->marker().isHidden())
            return screen->marker().point();
    }
    const MapView& view = globalMapView();
    return view.screenToMap(view.centerPixel());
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
    if (legs == 0)
        return false;
    const route::IteratorPtr<route::RoutePointEx> points = session->routePoints(legs - 1);
    if (!route::isValid(points))
        return false;
    out = points->current()->position.point();
    return true;
}
