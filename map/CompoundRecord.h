#pragma once

#include "map/LocalizedText.h"
#include "os/core/String.h"

#include <cstdint>

// The description of one map product, as a container file or the built-in product table
// carries it.
struct CompoundRecord {
    uint32_t number = 0;
    // The product identifier.
    os::String name;
    LocalizedText title;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    LocalizedText releaseText;
    os::String extraText;
    // Set once the record was filled from a container.
    bool present = false;
};
