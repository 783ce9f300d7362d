#pragma once

#include "app/com/ComObject.h"
#include "platform/kestrun/IGPSEvents.h"

// Hands the host's location fixes and status to the location listener.
class GPSEvents : public ComObject<IGPSEvents> {
public:
    // Both answer S_OK; an unknown listener handle is ignored.
    HRESULT positionChanged(uintptr_t listener, float altitude, float course, float horizontalAccuracy,
                            float verticalAccuracy, float latitude, float longitude, float speed, int32_t year,
                            int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                            int32_t millisecond, float geoidSeparation) override;
    HRESULT statusChanged(uintptr_t listener, int32_t status) override;
};
