#pragma once

#include "gps/GpsPositionHooks.h"
#include "gps/GpsSwitch.h"
#include "gps/PositionFilter.h"
#include "gps/TimeZoneDb.h"

class Application;

// The application's side of the position road: the map screen is refreshed when a position
// appears or goes, a redraw follows each fix, and the route demo comes from the map screen.
// The time zone follows the position through the time-zone database. Each fix feeds the
// dashboard's fields, each position the waypoint alerts; a loss tells both. The geoid model
// keeps the default until it lands.
class AppGpsHooks : public GpsPositionHooks, public GpsSwitchScreen, public PositionUpdateListener {
public:
    explicit AppGpsHooks(Application& application);

    void refreshMapScreen() override;
    void positionLost() override;
    void fixProcessed(const TimedGpsFix& fix) override;
    bool routeDemoRunning() override;
    GpsSource* routeDemoSource() override;
    void positionUpdated(bool quiet) override;
    void positionMovedForTimeZone(float latitude, float longitude) override;

    // Loads "timezones.tz" from the install folder once; a missing file is silent, a
    // damaged or unreadable one shows its message.
    void loadTimeZones();
    TimeZoneDb& timeZones() { return m_timeZones; }

private:
    Application& m_application;
    TimeZoneDb m_timeZones;
    bool m_timeZonesTried = false;
};
