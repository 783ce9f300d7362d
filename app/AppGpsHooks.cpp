/*
 * Spreads GPS events over the application: a fix goes to the data fields and night mode, a new
 * position to the waypoint alerts, road warnings and map, and a lost position resets the fields
 * and alerts. It also answers for the route demo and looks up the time zone for a moved position.
 */
#include "app/AppGpsHooks.h"

#include "gps/NightMode.h"

#include "app/AppRoadWarnings.h"
#include "app/Application.h"
#include "exchange/WaypointStore.h"
#include "screens/DataFields.h"
#include "screens/map/MapScreen.h"
#include "os/io/Path.h"
#include "ui/MessageBox.h"

AppGpsHooks::AppGpsHooks(Application& application)
    : m_application(application)
{
}

void AppGpsHooks::refreshMapScreen()
{
    MapScreen::refreshIfExists();
}

void AppGpsHooks::positionLost()
{
    notifyDataFieldsGpsLost();
    WaypointStore::instance().resetProximity();
}

void AppGpsHooks::fixProcessed(const TimedGpsFix& fix)
{
    updateDataFields(fix);
    if (NightModeSwitch* night = m_application.nightMode())
        night->applyNightMode();
    // The redraw is asked for last, after the fields and the night mode have taken in the fix.
    m_application.requestRedraw(false);
}

bool AppGpsHooks::routeDemoRunning()
{
    return m_application.routeDemoRunning();
}

GpsSource* AppGpsHooks::routeDemoSource()
{
    return m_application.routeDemoSource();
}

void AppGpsHooks::positionUpdated(bool quiet)
{
    WaypointStore::instance().updateProximityAlerts();
    // Road warnings may be absent; the waypoint alerts above do not depend on them.
    if (AppRoadWarnings* warnings = m_application.roadWarnings())
        warnings->positionUpdated();
    // The map screen follows the position; before it exists a redraw.
    if (MapScreen* screen = m_application.mapScreen())
        screen->motion().onPositionUpdated(quiet);
    else
        m_application.requestRedraw(false);
}

void AppGpsHooks::positionMovedForTimeZone(float latitude, float longitude)
{
    m_timeZones.query(latitude, longitude);
}

void AppGpsHooks::loadTimeZones()
{
    if (m_timeZonesTried)
        return;
    // Set before the load, so a failed attempt is not repeated and its message appears at most
    // once.
    m_timeZonesTried = true;
    os::String error;
    const os::Path path = os::Path(TimeZoneDb::fileName).absoluteToInstall();
    if (!m_timeZones.loadFile(path.text(), error) && !error.isEmpty())
        showMessageText(error);
}
