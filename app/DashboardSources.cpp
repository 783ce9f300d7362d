/*
 * Answers the dashboard fields by forwarding to the application's objects at the moment of asking;
 * it stores nothing but the reference. The GPS chain, the fix processor, the navigation session
 * with its worker and the weather service may each be absent, and the fields then get zero, null
 * or a default value.
 */
#include "app/DashboardSources.h"

#include "app/AppWeather.h"
#include "app/Application.h"
#include "gps/GpsFixProcessor.h"
#include "gps/GpsPositionProcessor.h"
#include "nav/NavigationSession.h"
#include "nav/RouteWorker.h"

float DashboardSources::recentAverageSpeed()
{
    return m_application.hasGpsChain() ? m_application.gpsPositionProcessor().speedAverage5 : 0.0f;
}

NavigationSession* DashboardSources::session()
{
    return m_application.navigationSession();
}

uint32_t DashboardSources::initTime()
{
    return m_application.startupMilliseconds();
}

uint32_t DashboardSources::redrawTime()
{
    return m_application.redrawTime();
}

uint32_t DashboardSources::lockOnRoadTime()
{
    const GpsFixProcessor* processor = m_application.gpsFixProcessor();
    return processor ? processor->lastProcessingTime() : 0;
}

uint32_t DashboardSources::routingTime()
{
    NavigationSession* navigation = m_application.navigationSession();
    const RouteWorker* worker = navigation ? navigation->worker() : nullptr;
    return worker ? worker->lastJobTime() : 0;
}

// The start value -1 turns into 4294967295 through the cast, so one test for more than 100 catches
// it.
uint32_t DashboardSources::batteryLevel(bool& charging)
{
    // Any level past 100 (the start value -1 among them) is not known.
    return uint32_t(m_application.batteryState(&charging));
}

const clients::Forecast* DashboardSources::currentForecast()
{
    AppWeather* weather = m_application.weather();
    return weather ? weather->service().current() : nullptr;
}

bool DashboardSources::hasService()
{
    return m_application.weather() != nullptr;
}

// Does nothing without a weather service, so callers need not ask hasService first.
void DashboardSources::requestUpdate()
{
    if (AppWeather* weather = m_application.weather())
        weather->service().update();
}

os::DateTime DashboardSources::lastUpdate()
{
    AppWeather* weather = m_application.weather();
    return weather ? weather->service().lastUpdate() : os::DateTime();
}
