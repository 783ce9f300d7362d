#pragma once

#include "platform/com/IUnknown.h"

#include <cstdint>

// The host's location fixes and status. listener: the location listener the program gave
// the location service.
class IGPSEvents : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("7f0d2a95-e3b1-4c6f-a847-1b9e5c3d0f72");

    // Altitude in metres above the ellipsoid, course in degrees, accuracies in metres,
    // latitude and longitude in degrees, speed; the fix time in UTC; the metres of the geoid
    // above the ellipsoid as the receiver gives them, not a number when it gives none.
    virtual HRESULT positionChanged(uintptr_t listener, float altitude, float course, float horizontalAccuracy,
                                    float verticalAccuracy, float latitude, float longitude, float speed,
                                    int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                    int32_t second, int32_t millisecond, float geoidSeparation) = 0;
    // 0 no connection, 1 connected, 2 initialising; other values are taken as 3.
    virtual HRESULT statusChanged(uintptr_t listener, int32_t status) = 0;

protected:
    ~IGPSEvents() = default;
};
