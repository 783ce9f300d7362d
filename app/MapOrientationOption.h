/*
 * Holds a copy of the setting, which does not follow later changes until reload is called.
 */
#pragma once

#include "os/core/Object.h"

#include <cstdint>

// The map orientation setting.
class MapOrientationOption : public os::Object {
public:
    MapOrientationOption();
    virtual void reload();

    int32_t orientation = 0;
};
