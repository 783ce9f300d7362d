/*
 * Keeps a polyline's points as a run in one of the frame's shared pools and edits them there. The
 * append methods add points at the pool's end and make a new range with the first index and the
 * count; planeIndex or mapIndex names the pool, -1 meaning unused. Dropping an end point only
 * narrows the range, whereas giving points back shrinks the pool itself.
 */
#include "map/StyledPolyline.h"

#include <algorithm>

int32_t StyledPolyline::PointRange::zAt(uint32_t i) const
{
    return planeIndex == -1 && mapIndex != -1 ? m_pools->map[uint32_t(mapIndex) + i].z : 0;
}

void StyledPolyline::PointRange::movePoint(uint32_t i, int32_t dx, int32_t dy)
{
    if (mapIndex != -1) {
        gfx::MapPoint& p = m_pools->map[uint32_t(mapIndex) + i];
        p.x += dx;
        p.y += dy;
    } else if (planeIndex != -1) {
        gfx::Point& p = m_pools->plane[uint32_t(planeIndex) + i];
        p.x += dx;
        p.y += dy;
    }
}

bool StyledPolyline::PointRange::isFlat() const
{
    if (mapIndex == -1)
        return true;
    // Looks at the two end heights only: 0, 5, 0 counts as flat.
    return count == 0 || (zAt(0) == 0 && zAt(count - 1) == 0);
}

void StyledPolyline::PointRange::dropFirstPoint()
{
    if (count <= 2)
        return;
    --count;
    if (mapIndex != -1) {
        // The new first point inherits the old end height, so heights 7, 3, 0 become 7, 0.
        m_pools->map[uint32_t(mapIndex) + 1].z = m_pools->map[uint32_t(mapIndex)].z;
        ++mapIndex;
    } else if (planeIndex != -1) {
        ++planeIndex;
    }
}

void StyledPolyline::PointRange::dropLastPoint()
{
    if (count <= 2)
        return;
    --count;
    // count is already lowered, so index count is the dropped point and count - 1 the new last
    // one: heights 0, 3, 7 become 0, 7.
    if (mapIndex != -1)
        m_pools->map[uint32_t(mapIndex) + count - 1].z = m_pools->map[uint32_t(mapIndex) + count].z;
}

void StyledPolyline::PointRange::giveBackPlanePoints(uint32_t n)
{
    // The pool is cut at its end, so this range must be the last one in it; otherwise a later
    // range loses its points.
    os::Vector<gfx::Point>& pool = m_pools->plane;
    n = std::min(n, std::min(count, pool.size()));
    pool.resize(pool.size() - n);
    count -= n;
}

void StyledPolyline::PointRange::giveBackMapPoints(uint32_t n)
{
    os::Vector<gfx::MapPoint>& pool = m_pools->map;
    n = std::min(n, std::min(count, pool.size()));
    pool.resize(pool.size() - n);
    count -= n;
}

void StyledPolyline::PointRange::copyPoints(std::vector<gfx::MapPoint>& out) const
{
    out.clear();
    if (!isInPool())
        return;
    if (planeIndex != -1) {
        const gfx::Point* p = m_pools->plane.data() + planeIndex;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({p[i].x, p[i].y, 0});
    } else {
        const gfx::MapPoint* p = m_pools->map.data() + mapIndex;
        out.assign(p, p + count);
    }
}

void StyledPolyline::PointRange::reversePoints()
{
    if (!isInPool())
        return;
    if (planeIndex != -1)
        std::reverse(m_pools->plane.data() + planeIndex, m_pools->plane.data() + planeIndex + count);
    else
        std::reverse(m_pools->map.data() + mapIndex, m_pools->map.data() + mapIndex + count);
    forgetProjection();
}

gfx::Point* StyledPolyline::appendPlanePoints(PointPools& pools, uint32_t n)
{
    const uint32_t first = pools.plane.size();
    if (!pools.plane.appendDefault(n))
        return nullptr;
    // Reached only after the pool has grown, so a failure leaves the old range in place.
    range = new (pools) PointRange(pools);
    range->planeIndex = int32_t(first);
    range->count = n;
    return pools.plane.data() + first;
}

bool StyledPolyline::appendPlanePoints(PointPools& pools, const gfx::Point* points, uint32_t n)
{
    os::Vector<gfx::Point>& plane = pools.plane;
    const uint32_t first = plane.size();
    // The pool grows as append grows it; the points are then copied in one block.
    if (plane.freeCapacity() < n) {
        // A capacity of 0 is treated as failure, like a failed reserve.
        const uint32_t wanted = os::vectorBulkCapacity(first, n);
        if (wanted == 0 || !plane.reserve(wanted))
            return false;
    }
    if (n != 0) {
        plane.growForOverwrite(n);
        // The source must not lie in this pool, since reserve may have moved the storage.
        std::copy_n(points, n, plane.data() + first);
    }
    range = new (pools) PointRange(pools);
    range->planeIndex = int32_t(first);
    range->count = n;
    return true;
}

gfx::MapPoint* StyledPolyline::appendMapPoints(PointPools& pools, uint32_t n)
{
    const uint32_t first = pools.map.size();
    if (!pools.map.appendDefault(n))
        return nullptr;
    range = new (pools) PointRange(pools);
    range->mapIndex = int32_t(first);
    range->count = n;
    // The pointer holds only until the pool grows again.
    return pools.map.data() + first;
}

void StyledPolyline::copyAttributes(const StyledPolyline& other)
{
    // The range is not copied; each line keeps its own points.
    objectType = other.objectType;
    width = other.width;
    roadClass = other.roadClass;
    flags = other.flags;
    styleByte = other.styleByte;
}
