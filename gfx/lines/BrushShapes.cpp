/*
 * Adds brushes to the cache, appending their points to one shared array that slots index.
 */
#include "gfx/lines/BrushShapes.h"

#include <new>

namespace gfx {

void BrushShapeCache::add(int32_t ox, int32_t oy, bool centred, bool smooth, const Point* points, uint32_t count,
                          int32_t stepFirst, int32_t stepLast)
{
    const int32_t slot = slotOf(ox, oy, centred, smooth);
    // A held normal's brush has at most 2 maxReach + 2 points.
    if (slot < 0 || count == 0 || count > 2 * maxReach + 2)
        return;
    try {
        // The first add sizes the table: 31 * 31 * 4 = 3844 slots.
        if (m_slots.empty())
            m_slots.resize(side * side * 4);
        if (m_slots[uint32_t(slot)].count != 0)
            return;
        const uint32_t first = uint32_t(m_points.size());
        m_points.insert(m_points.end(), points, points + count);
        // Written last, so a failed insert leaves count 0 and find reports no brush.
        m_slots[uint32_t(slot)] = Slot{first, uint16_t(count), int16_t(stepFirst), int16_t(stepLast)};
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace gfx
