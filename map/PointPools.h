#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "map/LineObjectPool.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"

// The point pools of one frame: every polyline the maps, the route drawing and the painter
// produce keeps its points in one of them and refers to them by index, never by pointer,
// because a growth moves the storage. Nothing that refers to an entry outlives the frame.
struct PointPools {
    // Points in map units without height.
    os::Vector<gfx::Point> plane;
    // Points in map units with a height z (0 = the ground).
    os::Vector<gfx::MapPoint> map;
    // Projected screen points of polylines.
    os::Vector<gfx::Point> screen;
    // The memory of the frame's line objects and point ranges, made on first use.
    os::RefPtr<LineObjectPool> objects;

    LineObjectPool* objectPool()
    {
        if (!objects)
            objects = new LineObjectPool;
        return objects.get();
    }

    // Empties the three pools; their storage stays for the next frame.
    void clear()
    {
        plane.resize(0);
        map.resize(0);
        screen.resize(0);
    }
    bool isEmpty() const { return plane.empty() && map.empty() && screen.empty(); }
};
