#include "render/labels/LabelGrid.h"

#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>

namespace render {

namespace {

constexpr uint64_t maxCells = uint64_t(1) << 26;

}  // namespace

CellVisitor::~CellVisitor() = default;

void LabelGrid::reset(uint32_t width, uint32_t height)
{
    if (width != m_width || height != m_height || m_cells.size() != uint64_t(width) * height) {
        m_cells.resize(0);
        m_cells.shrinkToFit();
        m_width = m_height = 0;
        // A grid beyond any screen stays empty: every box then falls outside it.
        if (uint64_t(width) * height > maxCells || !m_cells.resize(width * height))
            return;
        m_width = width;
        m_height = height;
    }
    std::fill(m_cells.begin(), m_cells.end(), 0u);
}

bool LabelGrid::walkBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, CellVisitor& visitor)
{
    if (x0 == x1 && y0 == y1)
        return true;
    gfx::Point a{x0, y0}, b{x1, y1};
    const gfx::Rect around{-1, -1, int32_t(m_width) + 1, int32_t(m_height) + 1};
    if (!gfx::clipSegmentToRect(around, a, b))
        return true;
    // The band spreads across the minor axis of the centre line, thickness cells wide.
    // A band wider than the grid covers it already.
    thickness = int32_t(std::clamp<int64_t>(thickness, 1, 2 * (int64_t(m_width) + m_height) + 1));
    const int32_t before = (thickness - 1) / 2;
    const bool xMajor = std::abs(int64_t(b.x) - a.x) >= std::abs(int64_t(b.y) - a.y);
    int32_t x = a.x, y = a.y;
    gfx::BresenhamStepper stepper;
    stepper.init(b.x - a.x, b.y - a.y, &x, &y);
    do {
        for (int32_t k = 0; k < thickness; ++k) {
            const int32_t column = xMajor ? x : x - before + k;
            const int32_t row = xMajor ? y - before + k : y;
            if (column < 0 || row < 0 || uint32_t(column) >= m_width || uint32_t(row) >= m_height)
                continue;
            if (!visitor.visit(column, row, at(uint32_t(column), uint32_t(row))))
                return false;
        }
    } while (stepper.step());
    return true;
}

}  // namespace render
