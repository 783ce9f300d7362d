/*
 * Tests one map at a time against a fixed rectangle and tick count, time first.
 */
#include "map/atlas/StaleMapPredicate.h"

#include "map/Map.h"
#include "os/sys/TickCount.h"

StaleMapPredicate::StaleMapPredicate(const gfx::Rect& drawn)
    : StaleMapPredicate(drawn, os::tickCount())
{
}

StaleMapPredicate::StaleMapPredicate(const gfx::Rect& drawn, uint32_t now)
    : m_drawn(drawn)
    , m_now(now)
{
}

bool StaleMapPredicate::operator()(const Map& map, uint32_t lastUse) const
{
    // The unsigned difference survives a counter wrap: 10000 minus 0xFFFFFF00 gives 10256.
    if (uint32_t(m_now - lastUse) < staleAfterMs)
        return false;
    const gfx::Rect& r = map.rect();
    // Rectangles that merely touch at an edge meet.
    const bool meets = r.minX <= m_drawn.maxX && m_drawn.minX <= r.maxX && r.minY <= m_drawn.maxY &&
                       m_drawn.minY <= r.maxY;
    return !meets;
}
