#pragma once

#include "gfx/fills/GradientSpan.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>

namespace gfx {

// The ramp of a radial gradient from a at the centre to b at the rim distance n (the
// floor of |rim - centre|) and beyond, built only for the distances that an area can
// reach, so points far apart never ask for a huge ramp. n = 0 counts as 1: every pixel
// takes b. Owns its entries.
class RadialRamp {
public:
    RadialRamp() = default;
    ~RadialRamp();
    RadialRamp(const RadialRamp&) = delete;
    RadialRamp& operator=(const RadialRamp&) = delete;

    // False when the entries cannot be had; area is a non-empty half-open rectangle.
    bool build(Point centre, Point rim, uint32_t a, uint32_t b, uint32_t amplitude, const Rect& area);
    const GradientSpanDescriptor& descriptor() const { return m_descriptor; }

    // The ramp colour at squared distance d2 from the centre.
    static uint32_t colourAt(const GradientSpanDescriptor& g, uint64_t d2);

private:
    uint32_t* m_entries = nullptr;
    GradientSpanDescriptor m_descriptor;
};

// Floor of the square root of a 64-bit value.
uint64_t floorSqrt64(uint64_t value);

}
