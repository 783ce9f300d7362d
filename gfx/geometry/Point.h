#pragma once

#include <cstdint>

namespace gfx {

// A position in whole pixels or map units.
struct Point {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace gfx
