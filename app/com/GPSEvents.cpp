/*
 * Relays location fixes and status changes to the HostLocationListener behind a handle. The handle
 * is looked up on each call, and the Use object stays in scope until the listener returns. Fix
 * values go through unchanged and unchecked, while a status is first brought into a fixed range.
 */
#include "app/com/GPSEvents.h"

#include "app/HandleRegistry.h"
#include "app/com/ComBoundary.h"
#include "gps/HostLocationListener.h"

HRESULT GPSEvents::positionChanged(uintptr_t listener, float altitude, float course, float horizontalAccuracy,
                                   float verticalAccuracy, float latitude, float longitude, float speed,
                                   int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                   int32_t second, int32_t millisecond, float geoidSeparation)
{
    return guardedCall([=] {
        HandleRegistry::Use use(HandleRegistry::instance(), listener, HandleRegistry::Kind::LocationListener);
        if (auto* target = use.as<HostLocationListener>()) {
            target->position(altitude, course, horizontalAccuracy, verticalAccuracy, latitude, longitude, speed,
                             year, month, day, hour, minute, second, millisecond, geoidSeparation);
        }
        return S_OK;
    });
}

HRESULT GPSEvents::statusChanged(uintptr_t listener, int32_t status)
{
    return guardedCall([=] {
        HandleRegistry::Use use(HandleRegistry::instance(), listener, HandleRegistry::Kind::LocationListener);
        // The listener gets 0 to 3 only: 0, 1 and 2 pass as they are, and others, such as -1 or 7,
        // become 3.
        if (auto* target = use.as<HostLocationListener>())
            target->status(status >= 0 && status <= 2 ? status : 3);
        return S_OK;
    });
}
