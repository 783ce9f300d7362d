#pragma once

#include <cstdint>

// A size in pixels.
struct Size {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const Size&) const = default;
};
