#pragma once

#include <cstdint>

// A screen configuration a skin layout is chosen for: pixels and dots per inch.
struct ScreenKey {
    int32_t width = 0;
    int32_t height = 0;
    int32_t resolution = 0;

    bool operator==(const ScreenKey& other) const
    {
        return width == other.width && height == other.height && resolution == other.resolution;
    }
    bool operator!=(const ScreenKey& other) const { return !(*this == other); }
};
