#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/LocalizedText.h"
#include "os/core/String.h"

#include <cstdint>

// The details record of an address or search item: its names, where it lies and what it is.
class MultilingualName {
public:
    // The value of flags that marks a record filled from an address level.
    static constexpr uint8_t fromAddressLevel = 4;

    MultilingualName() = default;
    MultilingualName(const MultilingualName& other) = default;
    MultilingualName& operator=(const MultilingualName& other) = default;
    ~MultilingualName();

    os::String defaultName;
    LocalizedText names;
    gfx::Point point;
    gfx::Rect rect;
    uint8_t objectType = 0;
    uint8_t indexShift = 0;
    uint8_t flags = 0;
    // The scale code the item is best shown at (0 when the map gives none).
    uint8_t scale = 0;
    uint32_t index = 0;
    uint16_t language = 0xFFFF;
};
