#pragma once

#include <cstdint>

// Receives the fixes and status of the host's location service, on the host's thread.
class HostLocationListener {
public:
    virtual ~HostLocationListener() = default;

    // geoidSeparation: the receiver's metres of the geoid above the ellipsoid, not a number
    // when it gives none.
    virtual void position(float altitude, float course, float horizontalAccuracy, float verticalAccuracy,
                          float latitude, float longitude, float speed, int32_t year, int32_t month, int32_t day,
                          int32_t hour, int32_t minute, int32_t second, int32_t millisecond,
                          float geoidSeparation) = 0;
    // 0 no connection, 1 connected, 2 initialising, 3 connected.
    virtual void status(int32_t status) = 0;
};
