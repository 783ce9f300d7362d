#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>
#include <vector>

namespace gfx {

// The brushes a canvas has built for short normals: a brush depends only on its normal,
// whether it is centred on the path and whether lines are smoothed, so each is worked out
// once and then copied. Normals longer than maxReach either way are not held.
class BrushShapeCache {
public:
    static constexpr int32_t maxReach = 15;

    struct Shape {
        const Point* points = nullptr;
        uint32_t count = 0;
        int32_t stepFirst = -1;
        int32_t stepLast = -1;
    };

    // The shape held for the brush; false when none is.
    bool find(int32_t ox, int32_t oy, bool centred, bool smooth, Shape& shape) const
    {
        const int32_t slot = slotOf(ox, oy, centred, smooth);
        if (slot < 0 || m_slots.empty() || m_slots[uint32_t(slot)].count == 0)
            return false;
        const Slot& held = m_slots[uint32_t(slot)];
        shape = Shape{m_points.data() + held.first, held.count, held.stepFirst, held.stepLast};
        return true;
    }
    // Keeps the brush built for the normal (nothing when it is not held, or when memory is
    // short).
    void add(int32_t ox, int32_t oy, bool centred, bool smooth, const Point* points, uint32_t count, int32_t stepFirst,
             int32_t stepLast);

private:
    static constexpr int32_t side = 2 * maxReach + 1;
    struct Slot {
        uint32_t first = 0;
        // 0 for a slot that holds no brush: every brush has a point.
        uint16_t count = 0;
        int16_t stepFirst = -1;
        int16_t stepLast = -1;
    };

    static int32_t slotOf(int32_t ox, int32_t oy, bool centred, bool smooth)
    {
        if (ox < -maxReach || ox > maxReach || oy < -maxReach || oy > maxReach)
            return -1;
        return (((ox + maxReach) * side + (oy + maxReach)) * 2 + int32_t(centred)) * 2 + int32_t(smooth);
    }

    std::vector<Slot> m_slots;
    std::vector<Point> m_points;
};

}  // namespace gfx
