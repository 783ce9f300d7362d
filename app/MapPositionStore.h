#pragma once

#include "os/core/Object.h"
#include "render/view/MapUnits.h"

#include <cstdint>

// Writes the map's zoom and centre to the settings; the stored centre is twice the
// internal coordinate. As the listener of the live map view it stores every change.
class MapPositionStore : public os::Object, public MapViewListener {
public:
    void levelChanged(int32_t level, int32_t flag) override;
    void centerChanged(int32_t x, int32_t y, int32_t flag) override;
    virtual void saveZoom(int32_t zoom);
    virtual void saveCenter(int32_t x, int32_t y);
};
