#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "os/core/RefPtr.h"
#include "os/core/Relocatable.h"
#include "os/core/Vector.h"

#include <cstdint>

class MapView;

// The frame's point pools. Polylines keep indexes into them, never pointers, because a
// growth moves the storage; the overlay pass that ends a frame empties all three.
extern os::Vector<gfx::Point> planePointPool;
extern os::Vector<gfx::MapPoint> mapPointPool;
extern os::Vector<gfx::Point> screenPointPool;

// Empties the three pools (the end of a frame).
void clearPointPools();

namespace render {

// A counted polyline of a frame: its drawing attributes and the run of pool points it uses.
class StyledPolyline : public os::RefCounted {
public:
    // A counted run of consecutive pool entries: in the plane pool or in the map pool (with
    // heights), and its cached screen projection.
    class PointRange : public os::RefCounted {
    public:
        int32_t planeIndex = -1;
        int32_t mapIndex = -1;
        uint32_t count = 0;
        int32_t screenIndex = -1;
        uint32_t screenCount = 0;

        gfx::Point pointAt(uint32_t i) const;
        gfx::Point pointFromEnd(uint32_t i) const { return pointAt(count - 1 - i); }
        int32_t xAt(uint32_t i) const { return pointAt(i).x; }
        int32_t yAt(uint32_t i) const { return pointAt(i).y; }
        int32_t zAt(uint32_t i) const;
        void movePoint(uint32_t i, int32_t dx, int32_t dy);
        bool isFlat() const;
        bool hasPoints() const { return planeIndex != -1 || mapIndex != -1; }
        // Shorten a range of more than two points; the new end keeps the old end's height.
        void dropFirstPoint();
        void dropLastPoint();
        // The cached projection's count; projects (clipped, open) on the first call.
        uint32_t projectClipped(const MapView& view);
        // Projects every point, unclipped, when nothing is cached yet.
        void projectAll(const MapView& view);
        // The range's last n points go back to their pool; the caller guarantees that they
        // are the pool's last entries.
        void giveBackPlanePoints(uint32_t n);
        void giveBackMapPoints(uint32_t n);
        void forgetProjection()
        {
            screenIndex = -1;
            screenCount = 0;
        }
    };

    os::RefPtr<PointRange> range;
    uint16_t objectType = 65535;
    uint8_t width = 0;
    uint8_t roadClass = 0;
    // Bits 0 to 5: the coordinate shift for junction matching; bit 6: direction arrows.
    uint8_t flags = 0;
    uint8_t styleByte = 255;
};

// A polyline seen from one of its ends: point 0 is the end point.
class LineEnd {
public:
    LineEnd() = default;
    LineEnd(StyledPolyline* line, bool reversed)
        : m_line(line)
        , m_reversed(reversed)
    {
    }

    StyledPolyline* line() const { return m_line.get(); }
    bool isReversed() const { return m_reversed; }
    gfx::Point point(uint32_t i) const;
    int32_t endZ() const;
    void moveEnd(int32_t dx, int32_t dy);
    void dropEnd();

private:
    os::RefPtr<StyledPolyline> m_line;
    bool m_reversed = false;
};

}  // namespace render

namespace os {
template <>
struct IsRelocatable<render::LineEnd> : std::true_type {};
}  // namespace os
