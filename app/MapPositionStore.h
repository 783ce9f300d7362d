#pragma once

#include "os/core/Object.h"

#include <cstdint>

// Writes the map's zoom and centre to the settings; the stored centre is twice the
// internal coordinate.
class MapPositionStore : public os::Object {
public:
    virtual void saveZoom(int32_t zoom);
    virtual void saveCenter(int32_t x, int32_t y);
};
