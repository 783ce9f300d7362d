#include "app/AppPlaceServices.h"

#include "app/AppPoiInfo.h"
#include "app/Application.h"
#include "nav/NavigationSession.h"

AppPlaceServices::AppPlaceServices(Application& application)
    : m_application(application)
{
}

bool AppPlaceServices::gpsRunning()
{
    return m_application.isGpsRunning();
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
