#include "gfx/lines/SegmentStamps.h"

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace gfx {

namespace {

// Every pixel the outlined brush walk from (0, 0) to (dx, dy) writes, in its order:
// visit(x, y, outline) for the brush at each position, then its outline pixels.
template <typename Visit>
void walkSegment(const Point* brush, uint32_t n, int32_t dx, int32_t dy, int32_t ow, Visit visit)
{
    int32_t x = 0, y = 0;
    BresenhamStepper stepper;
    stepper.init(dx, dy, &x, &y);
    const bool xMajor = stepper.major == &x;
    Point low = brush[0], high = brush[n - 1];
    if ((xMajor ? high.y : high.x) < (xMajor ? low.y : low.x))
        std::swap(low, high);
    do {
        for (uint32_t i = 0; i < n; ++i)
            visit(x + brush[i].x, y + brush[i].y, false);
        for (int32_t k = 1; k <= ow; ++k) {
            if (xMajor) {
                visit(x + low.x, y + low.y - k, true);
                visit(x + high.x, y + high.y + k, true);
            } else {
                visit(x + low.x - k, y + low.y, true);
                visit(x + high.x + k, y + high.y, true);
            }
        }
    } while (stepper.step());
}

struct TracedRows {
    SegmentStamp shape;
    SegmentStampRow rows[SegmentStamp::maxExtent];
};

// The shape's box and rows; false when it is too large to hold.
bool trace(const os::Vector<Point>& brush, TracedRows& traced)
{
    SegmentStamp& s = traced.shape;
    const Point a = brush[0], b = brush[brush.size() - 1];
    // A brush is a monotone digital segment: its ends bound it.
    if (s.outlineWidth >= SegmentStamp::maxExtent ||
        std::llabs(int64_t(s.dx)) + std::llabs(int64_t(a.x) - b.x) >= SegmentStamp::maxExtent ||
        std::llabs(int64_t(s.dy)) + std::llabs(int64_t(a.y) - b.y) >= SegmentStamp::maxExtent)
        return false;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    walkSegment(brush.data(), brush.size(), s.dx, s.dy, s.outlineWidth, [&](int32_t x, int32_t y, bool) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    });
    if (maxX - minX >= SegmentStamp::maxExtent || maxY - minY >= SegmentStamp::maxExtent)
        return false;
    s.minX = minX, s.minY = minY;
    s.columns = maxX - minX + 1, s.rows = maxY - minY + 1;
    walkSegment(brush.data(), brush.size(), s.dx, s.dy, s.outlineWidth, [&](int32_t x, int32_t y, bool outline) {
        SegmentStampRow& row = traced.rows[y - minY];
        (outline ? row.outline : row.brush) |= uint64_t(1) << (x - minX);
    });
    for (int32_t r = 0; r < s.rows; ++r) {
        SegmentStampRow& row = traced.rows[r];
        // Outline pixels under the brush stay the brush's: it marks them before or after.
        row.outline &= ~row.brush;
        if (row.brush == 0)
            continue;
        const int32_t first = __builtin_ctzll(row.brush);
        const uint64_t run = row.brush >> first;
        if ((run & (run + 1)) == 0) {
            row.runFirst = first;
            row.runCount = run == ~uint64_t(0) ? 64 : __builtin_ctzll(~run);
        }
    }
    return true;
}

// Room for count more items, growing the vector geometrically.
template <typename Item>
void makeRoom(std::vector<Item>& items, size_t count)
{
    if (items.size() + count > items.capacity())
        items.reserve(std::max(2 * items.capacity(), items.size() + count));
}

}  // namespace

const SegmentStamp* SegmentStampCache::traceAndFile(const os::Canvas& canvas, uint32_t hash, int32_t dx, int32_t dy,
                                                    int32_t nx, int32_t ny, bool centred, int32_t outlineWidth)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    if (brush.empty())
        return nullptr;
    TracedRows traced;
    SegmentStamp& shape = traced.shape;
    shape.dx = dx, shape.dy = dy, shape.nx = nx, shape.ny = ny;
    shape.outlineWidth = outlineWidth;
    shape.centred = centred;
    shape.held = trace(brush, traced);
    const uint32_t rows = shape.held ? uint32_t(shape.rows) : 0;
    try {
        if (m_index.needsClear(m_stamps.size()) || m_rows.size() + rows > maxRows) {
            m_index.clear(hash);
            m_stamps.clear();
            m_rows.clear();
        }
        // Both grow before either changes, so a failure leaves the cache as it was.
        makeRoom(m_rows, rows);
        makeRoom(m_stamps, 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    shape.first = uint32_t(m_rows.size());
    m_rows.insert(m_rows.end(), traced.rows, traced.rows + rows);
    m_stamps.push_back(shape);
    m_index.put(uint32_t(m_stamps.size() - 1));
    return shape.held ? &m_stamps.back() : nullptr;
}

}  // namespace gfx
