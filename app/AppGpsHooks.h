#pragma once

#include "gps/GpsPositionHooks.h"
#include "gps/GpsSwitch.h"
#include "gps/PositionFilter.h"

class Application;

// The application's side of the position road: the map screen is refreshed when a position
// appears or goes, a redraw follows each fix, and the route demo comes from the map screen.
// The dashboard, the track recorder, the time zones and the geoid model keep the defaults
// until they land.
class AppGpsHooks : public GpsPositionHooks, public GpsSwitchScreen, public PositionUpdateListener {
public:
    explicit AppGpsHooks(Application& application);

    void refreshMapScreen() override;
    void fixProcessed(const TimedGpsFix& fix) override;
    bool routeDemoRunning() override;
    void positionUpdated(bool quiet) override;

private:
    Application& m_application;
};
