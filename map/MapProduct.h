#pragma once

#include "map/CompoundRecord.h"
#include "map/LocalizedText.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"

#include <cstdint>

// One map product of a map: its record, the container file, the title of that file's
// index and the newest data date of its maps (year 0 when none is known).
struct MapProduct {
    CompoundRecord record;
    os::String path;
    LocalizedText title;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
};
// Strings, vectors and numbers only: moved bit for bit.
template <>
struct os::IsRelocatable<MapProduct> : std::true_type {};
