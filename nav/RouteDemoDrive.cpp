/*
 * Plays the active route through the demo source and puts the kept route back afterwards. Starting
 * copies the route's items into the source once the route is backed up; ending clears the driven
 * route before restoring that backup. Two flags carry the state between the calls: one makes a
 * repeated start or end do nothing, the other remembers that the GPS was on.
 */
#include "nav/RouteDemoDrive.h"

#include "gps/RouteDemoSource.h"
#include "nav/NavigationSession.h"

RouteDemoDrive::RouteDemoDrive(NavigationSession& session, RouteDemoSource& source, Gps gps)
    : m_session(session)
    , m_source(source)
    , m_gps(std::move(gps))
{
}

bool RouteDemoDrive::start()
{
    if (m_running)
        return true;
    if (m_gps.running && m_gps.running()) {
        if (m_gps.confirmTurnOff && !m_gps.confirmTurnOff())
            return false;
        if (m_gps.turnOff)
            m_gps.turnOff();
        m_gpsSwitched = true;
    }
    route::IteratorPtr<route::RoutePoint> items = m_session.routeItems(0);
    if (!route::isValid(items)) {
        if (m_gpsSwitched && m_gps.turnOn)
            m_gps.turnOn();
        m_gpsSwitched = false;
        return false;
    }
    m_running = true;
    m_session.backupRoute();
    m_source.clear();
    for (; route::isValid(items); items->next()) {
        const route::RoutePoint& item = *items->current();
        // The cast keeps the low eight bits, so flags 0x0134 pass as 0x34.
        m_source.addPoint(item.position.x, item.position.y, item.position.z, uint8_t(item.flags & 0xFF),
            item.turnAngle(), item.has(route::RoutePoint::isTargetFlag) ? 1 : 0,
            item.has(route::RoutePoint::flag24) ? 1 : 0);
    }
    m_source.stopPlaybackIfRunning();
    if (m_gps.turnOn)
        m_gps.turnOn();
    return true;
}

bool RouteDemoDrive::end()
{
    if (!m_running)
        return false;
    m_running = false;
    m_session.clearRoute();
    m_source.stopPlayback();
    if (m_gps.turnOff)
        m_gps.turnOff();
    m_session.restoreBackup();
    // Without a GPS switched off by start, it stays off here.
    if (m_gpsSwitched && m_gps.turnOn)
        m_gps.turnOn();
    m_gpsSwitched = false;
    return true;
}
