#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

namespace gfx {

// A map point with the height z of its vertex (0 = the ground). Its first two words are a
// Point.
struct MapPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    Point point() const { return {x, y}; }
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

}  // namespace gfx
