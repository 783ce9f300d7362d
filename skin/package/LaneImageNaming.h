#pragma once

#include "os/core/String.h"

#include <cstdint>

// How the skin package learns where a lane picture file goes: the lane code reads its
// file names and installs this at start-up. Without it lane pictures are not bound.
class LaneImageNaming {
public:
    virtual ~LaneImageNaming() = default;
    // The index of the picture in the lane range (its id less laneImageBase), below
    // laneImageCount; false when the file name names no lane picture.
    virtual bool laneImageIndex(const os::String& fileName, uint32_t& index) const = 0;
};
