#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "map/PointPools.h"
#include "os/core/RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A counted polyline of a frame (map lines, the route line, the painter's pieces): its
// drawing attributes and the counted run of pool points it uses. The maps make them, the
// painter collects, joins, projects and draws them; all of them refer to the frame's
// PointPools.
class StyledPolyline : public os::RefCounted {
public:
    // Bit 6 of flags: the line carries direction arrows (it is drawn for one direction);
    // the low six bits are the coordinate shift for junction matching.
    static constexpr uint8_t oneDirection = 0x40;
    static constexpr uint8_t shiftMask = 0x3F;

    // A counted run of consecutive pool entries: in the plane pool or in the map pool (with
    // heights), and its cached screen projection. Indexes are -1 when unset.
    class PointRange : public os::RefCounted {
    public:
        explicit PointRange(PointPools& pools)
            : m_pools(&pools)
        {
        }
        // Ranges made with new (pools) take their memory from the frame's pool.
        static void* operator new(size_t size) { return LineObjectPool::allocate(nullptr, size); }
        static void* operator new(size_t size, PointPools& pools)
        {
            return LineObjectPool::allocate(pools.objectPool(), size);
        }
        static void operator delete(void* block) { LineObjectPool::release(block); }
        static void operator delete(void* block, PointPools&) { LineObjectPool::release(block); }

        PointPools& pools() const { return *m_pools; }

        int32_t planeIndex = -1;
        int32_t mapIndex = -1;
        uint32_t count = 0;
        int32_t screenIndex = -1;
        uint32_t screenCount = 0;

        // Inline: the painter reads the ends of every line it files.
        gfx::Point pointAt(uint32_t i) const
        {
            if (planeIndex != -1)
                return m_pools->plane[uint32_t(planeIndex) + i];
            if (mapIndex != -1)
                return m_pools->map[uint32_t(mapIndex) + i].point();
            return {};
        }
        gfx::Point pointFromEnd(uint32_t i) const { return pointAt(count - 1 - i); }
        int32_t xAt(uint32_t i) const { return pointAt(i).x; }
        int32_t yAt(uint32_t i) const { return pointAt(i).y; }
        int32_t zAt(uint32_t i) const;
        void movePoint(uint32_t i, int32_t dx, int32_t dy);
        bool isFlat() const;
        bool hasPoints() const { return planeIndex != -1 || mapIndex != -1; }
        // Whether the range's entries all lie inside their pool. Inline: the painter checks
        // every line it is handed.
        bool isInPool() const
        {
            if (planeIndex != -1)
                return planeIndex >= 0 && uint64_t(uint32_t(planeIndex)) + count <= m_pools->plane.size();
            if (mapIndex != -1)
                return mapIndex >= 0 && uint64_t(uint32_t(mapIndex)) + count <= m_pools->map.size();
            return false;
        }
        // Shorten a range of more than two points; the new end keeps the old end's height.
        void dropFirstPoint();
        void dropLastPoint();
        // The range's last n points go back to their pool; the caller guarantees that they
        // are the pool's last entries.
        void giveBackPlanePoints(uint32_t n);
        void giveBackMapPoints(uint32_t n);
        void forgetProjection()
        {
            screenIndex = -1;
            screenCount = 0;
        }
        // The points with their heights (0 for plane points).
        void copyPoints(std::vector<gfx::MapPoint>& out) const;
        // Reverses the points in their pool.
        void reversePoints();
        // The screen points of the cached projection; null when none is cached.
        const gfx::Point* screenPoints() const
        {
            if (screenIndex < 0 || uint64_t(uint32_t(screenIndex)) + screenCount > m_pools->screen.size())
                return nullptr;
            return m_pools->screen.data() + screenIndex;
        }

    private:
        PointPools* m_pools;
    };

    // Lines made with new (pools) take their memory from the frame's pool.
    static void* operator new(size_t size) { return LineObjectPool::allocate(nullptr, size); }
    static void* operator new(size_t size, PointPools& pools) { return LineObjectPool::allocate(pools.objectPool(), size); }
    static void operator delete(void* block) { LineObjectPool::release(block); }
    static void operator delete(void* block, PointPools&) { LineObjectPool::release(block); }

    // Appends count zero points to the plane (or the map) pool and makes them the line's
    // range; null when the pool cannot grow.
    gfx::Point* appendPlanePoints(PointPools& pools, uint32_t count);
    // Appends copies of count points to the plane pool and makes them the line's range,
    // writing each entry once; false when the pool cannot grow. The points lie outside the
    // pool.
    bool appendPlanePoints(PointPools& pools, const gfx::Point* points, uint32_t count);
    gfx::MapPoint* appendMapPoints(PointPools& pools, uint32_t count);
    // The number of points of the range (0 without one).
    uint32_t pointCount() const { return range ? range->count : 0; }
    // Copies type, width, class, flags and style byte from another line.
    void copyAttributes(const StyledPolyline& other);

    os::RefPtr<PointRange> range;
    // 65535 = none.
    uint16_t objectType = 65535;
    // 0 = the width of the object style, else a width in style units.
    uint8_t width = 0;
    // The road class 1 to 13 (0 = none).
    uint8_t roadClass = 0;
    uint8_t flags = 0;
    uint8_t styleByte = 255;
};
