#pragma once

#include "gps/GeoidGrid.h"
#include "os/text/DateTime.h"

struct TimedGpsFix;

// What the position processor tells the layers above it (the map screen, the dashboard, the
// track recorder, the time zones) and asks of the platform. The application installs one;
// every call runs on the application thread. The defaults are what holds while no higher
// layer has installed itself: nothing is told, the geoid comes from the built-in grid and
// the system clock cannot be set.
class GpsPositionHooks {
public:
    virtual ~GpsPositionHooks() = default;

    // The map screen, when it exists, redraws its position state.
    virtual void refreshMapScreen() {}
    // The position was lost: the dashboard's data fields and the waypoint proximity state.
    virtual void positionLost() {}
    // The position moved (not simulated) while the time zone follows the position.
    virtual void positionMovedForTimeZone(float latitude, float longitude)
    {
        (void)latitude;
        (void)longitude;
    }
    // The geoid's height above the ellipsoid in metres; the built-in grid unless replaced.
    virtual float geoidHeight(float latitude, float longitude) { return ::geoidHeight(latitude, longitude); }
    // Sets the system clock to the UTC time; false when the platform refuses.
    virtual bool setSystemClock(const os::DateTime& utc)
    {
        (void)utc;
        return false;
    }
    // A fix was processed: the dashboard's field groups, the night mode, a redraw.
    virtual void fixProcessed(const TimedGpsFix& fix) { (void)fix; }

    // The hooks that do nothing.
    static GpsPositionHooks& none();
};
