#include "app/AppPlaceServices.h"

#include "app/AppContacts.h"
#include "app/AppPoiInfo.h"
#include "app/Application.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapScreen.h"
#include "nav/NavigationSession.h"
#include "ui/settings/Settings.h"

AppPlaceServices::AppPlaceServices(Application& application)
    : m_application(application)
{
}

bool AppPlaceServices::gpsRunning()
{
    return m_application.isGpsRunning();
}

gfx::Point AppPlaceServices::referencePoint()
{
    gfx::Point point;
    if (m_application.positionFilter().lastPosition(point))
        return MapScreen::referencePoint(point);
    return MapScreen::referencePoint();
}

bool AppPlaceServices::currentPosition(gfx::Point& out)
{
    if (!m_application.hasGpsChain())
        return false;
    float course = 0;
    return m_application.positionFilter().estimatePosition(out, course);
}

bool AppPlaceServices::hasActiveRoute()
{
    NavigationSession* session = m_application.navigationSession();
    return session && session->hasActiveRoute();
}

uint32_t AppPlaceServices::routeState()
{
    NavigationSession* session = m_application.navigationSession();
    return session ? session->state() : 0;
}

void AppPlaceServices::setDefaultStartPoint(const gfx::Point& point, const os::String& name)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->setStartFromMap(point, name);
}

void AppPlaceServices::addRouteObserver(NavigationObserver* observer)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->addObserver(observer);
}

void AppPlaceServices::removeRouteObserver(NavigationObserver* observer)
{
    if (NavigationSession* session = m_application.navigationSession())
        session->removeObserver(observer);
}

clients::PoiInfoHost* AppPlaceServices::poiInfoHost()
{
    return &m_application.poiInfoHost();
}

os::DateTime AppPlaceServices::currentTime()
{
    return m_application.gpsPositionProcessor().currentTime();
}

ui::RecentSymbols* AppPlaceServices::recentSymbols()
{
    if (!m_recentSymbols)
        m_recentSymbols.reset(new ui::RecentSymbols(Settings::instance().SelectWayPointDialog));
    return m_recentSymbols.get();
}

talks::Talk* AppPlaceServices::pickTalk(talks::TalkManager& manager)
{
    talks::TalkListServices services = appTalkListServices(m_application);
    services.manager = &manager;
    services.runModal = [this](Window& window) { runModal(window); };
    return talks::selectTalk(services);
}
