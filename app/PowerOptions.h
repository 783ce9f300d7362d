#pragma once

#include "os/core/Object.h"

// What the application does when the phone suspends and resumes.
class PowerOptions : public os::Object {
public:
    virtual void onSuspend();
    virtual void onResume();

    bool gpsStoppedBySuspend = false;
    bool stopGpsOnSuspend = false;
};
