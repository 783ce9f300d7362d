/*
 * Reads, edits and projects runs of points that live in three global pools. A run's point is found
 * by adding its number to the run's start index, and -1 marks an index that is not set. LineEnd
 * hands its calls to its line's range and counts from the last point when it is reversed.
 * Projecting appends to the screen pool and caches where the run starts there, so a shortened
 * range needs forgetProjection before it can be projected afresh. Clearing the pools does not
 * reset the indexes that ranges still hold.
 */
#include "render/painter/PointPools.h"

#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"

#include <algorithm>

os::Vector<gfx::Point> planePointPool;
os::Vector<gfx::MapPoint> mapPointPool;
os::Vector<gfx::Point> screenPointPool;

void clearPointPools()
{
    planePointPool.resize(0);
    mapPointPool.resize(0);
    screenPointPool.resize(0);
}

namespace render {

gfx::Point StyledPolyline::PointRange::pointAt(uint32_t i) const
{
    // The plane pool is asked first, and a range with neither index yields a default point. The
    // number i is not checked against count, so the caller keeps it in range.
    if (planeIndex != -1)
        return planePointPool[uint32_t(planeIndex) + i];
    if (mapIndex != -1)
        return mapPointPool[uint32_t(mapIndex) + i].point();
    return {};
}

int32_t StyledPolyline::PointRange::zAt(uint32_t i) const
{
    return planeIndex == -1 && mapIndex != -1 ? mapPointPool[uint32_t(mapIndex) + i].z : 0;
}

void StyledPolyline::PointRange::movePoint(uint32_t i, int32_t dx, int32_t dy)
{
    if (mapIndex != -1) {
        gfx::MapPoint& p = mapPointPool[uint32_t(mapIndex) + i];
        p.x += dx;
        p.y += dy;
    } else if (planeIndex != -1) {
        gfx::Point& p = planePointPool[uint32_t(planeIndex) + i];
        p.x += dx;
        p.y += dy;
    }
}

bool StyledPolyline::PointRange::isFlat() const
{
    if (mapIndex == -1)
        return true;
    // Only the two end heights are tested; heights between them do not count.
    return count == 0 || (zAt(0) == 0 && zAt(count - 1) == 0);
}

void StyledPolyline::PointRange::dropFirstPoint()
{
    if (count <= 2)
        return;
    --count;
    if (mapIndex != -1) {
        // This must run before the index moves: with points 0 to 4, entry 1 takes the height of
        // entry 0 and then becomes the start. The old entry stays in the pool, unused by this
        // range.
        mapPointPool[uint32_t(mapIndex) + 1].z = mapPointPool[uint32_t(mapIndex)].z;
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
    // The count is already reduced here: going from 5 points to 4 copies the height of entry 4 to
    // entry 3.
    if (mapIndex != -1)
        mapPointPool[uint32_t(mapIndex) + count - 1].z = mapPointPool[uint32_t(mapIndex) + count].z;
}

uint32_t StyledPolyline::PointRange::projectClipped(const MapView& view)
{
    if (screenIndex != -1)
        return screenCount;
    if (count == 0 || !hasPoints())
        return 0;
    // Clipping can give more points than it receives, so twice the count is reserved and the
    // resize below returns the unused rest.
    uint32_t room = count * 2;
    uint32_t index = screenPointPool.grow(room);
    int32_t n;
    if (mapIndex != -1)
        n = projectPoints3D(view, mapPointPool.data() + mapIndex, int32_t(count), screenPointPool.data() + index,
                            int32_t(room), false);
    else
        n = projectPoints(view, planePointPool.data() + planeIndex, int32_t(count), screenPointPool.data() + index,
                          int32_t(room), false);
    screenIndex = int32_t(index);
    screenCount = uint32_t(n);
    screenPointPool.resize(index + screenCount);
    return screenCount;
}

void StyledPolyline::PointRange::projectAll(const MapView& view)
{
    if (screenIndex != -1 || count == 0 || !hasPoints())
        return;
    // Without clipping each source point has one screen point, so both runs share the same
    // numbering.
    uint32_t index = screenPointPool.grow(count);
    if (mapIndex != -1)
        view.mapToScreen3DPoints(mapPointPool.data() + mapIndex, int32_t(count), screenPointPool.data() + index);
    else
        view.mapToScreenPoints(planePointPool.data() + planeIndex, int32_t(count), screenPointPool.data() + index);
    screenIndex = int32_t(index);
    screenCount = count;
}

void StyledPolyline::PointRange::giveBackPlanePoints(uint32_t n)
{
    // Bounding n by the range and by the pool keeps both subtractions from wrapping below zero.
    n = std::min(n, std::min(count, planePointPool.size()));
    planePointPool.resize(planePointPool.size() - n);
    count -= n;
}

void StyledPolyline::PointRange::giveBackMapPoints(uint32_t n)
{
    n = std::min(n, std::min(count, mapPointPool.size()));
    mapPointPool.resize(mapPointPool.size() - n);
    count -= n;
}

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
    // The cached screen points still contain the dropped end, so the next projection has to add a
    // new run.
    range->forgetProjection();
}

}  // namespace render
