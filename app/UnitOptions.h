#pragma once

#include "os/core/Object.h"

#include <cstdint>

// The distance and elevation units, as the settings give them.
class UnitOptions : public os::Object {
public:
    UnitOptions();
    virtual void reload();

    int32_t elevationUnit = 0;
    int32_t distanceUnit = 0;
};
