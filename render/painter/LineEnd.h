#pragma once

#include "gfx/geometry/Point.h"
#include "map/StyledPolyline.h"
#include "os/core/RefPtr.h"
#include "os/core/Relocatable.h"

#include <cstdint>

namespace render {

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
