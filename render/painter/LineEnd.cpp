/*
 * Treats either end of a styled polyline as its start: when reversed, indices count back from the
 * last point, so callers need not know the direction. A missing line or range yields a default
 * point, height 0 or no change.
 */
#include "render/painter/LineEnd.h"

namespace render {

gfx::Point LineEnd::point(uint32_t i) const
{
    const StyledPolyline::PointRange* range = m_line ? m_line->range.get() : nullptr;
    if (!range)
        return {};
    return m_reversed ? range->pointFromEnd(i) : range->pointAt(i);
}

int32_t LineEnd::endZ() const
{
    const StyledPolyline::PointRange* range = m_line ? m_line->range.get() : nullptr;
    // Without map points there is no height to read.
    if (!range || range->mapIndex == -1 || range->count == 0)
        return 0;
    return range->zAt(m_reversed ? range->count - 1 : 0);
}

void LineEnd::moveEnd(int32_t dx, int32_t dy)
{
    StyledPolyline::PointRange* range = m_line ? m_line->range.get() : nullptr;
    if (range && range->count > 0)
        range->movePoint(m_reversed ? range->count - 1 : 0, dx, dy);
}

void LineEnd::dropEnd()
{
    StyledPolyline::PointRange* range = m_line ? m_line->range.get() : nullptr;
    if (!range)
        return;
    if (m_reversed)
        range->dropLastPoint();
    else
        range->dropFirstPoint();
    // Screen points projected earlier no longer match the shortened range.
    range->forgetProjection();
}

}  // namespace render
