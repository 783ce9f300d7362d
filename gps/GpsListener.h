#pragma once

#include "os/core/String.h"

#include <cstdint>

struct GpsFix;
struct GpsSatellite;

// A consumer of a position source, subscribed to the hub (GpsHub::addListener). Every call
// runs on the application thread with the hub's lock held; a listener may call back into
// the hub.
class GpsListener {
public:
    virtual ~GpsListener() = default;
    // The source's status text, already translated.
    virtual void statusChanged(const os::String& text) = 0;
    virtual void positionChanged(const GpsFix& fix) = 0;
    // The records stay valid only during the call.
    virtual void satellitesChanged(const GpsSatellite* satellites, uint32_t count) = 0;
};
