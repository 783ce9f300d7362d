/*
 * Turns a line's width and direction into integer offsets, and an offset into a brush, the list of
 * pixel offsets a thick line is drawn with. makeBrush takes the brush from the shape cache, or has
 * traceBrush walk it and then adds it there, and sets the step indices along with it.
 * copyPendingBrush fills the same list from the shape held in m_pendingBrush.
 */
#include "gfx/lines/LineGeometry.h"

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "os/core/FastMath.h"

#include <algorithm>
#include <cstdlib>

namespace gfx {

namespace {

int32_t toInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The slanted case of lineNormalOffset: width above 3, neither component 0.
void lineNormalOffsetSlanted(int32_t width, int32_t dx, int32_t dy, int32_t& outX, int32_t& outY)
{
    // The floor of 1 keeps the divisor from being 0. Width 4 along (3, 4) has h = 5 and half = 2,
    // giving -(18 / 5) = -3 and 14 / 5 = 2.
    const int64_t h = std::max<int64_t>(os::hypot(dx, dy), 1), half = h / 2;
    outX = toInt32(-((int64_t(width) * dy + (dy < 0 ? -half : half)) / h));
    outY = toInt32((int64_t(width) * dx + (dx < 0 ? -half : half)) / h);
}

int32_t divideRounded(int64_t n, int64_t d)
{
    int64_t q = n / d;
    const int64_t r = n - q * d;
    // 7 / 4 leaves 3 and becomes 2, 6 / 4 leaves exactly half and stays 1, and 3 / 4 stays 0
    // because q is 0.
    if (2 * r > d) {
        if (q > 0)
            ++q;
        else if (q < 0)
            --q;
    }
    return toInt32(q);
}

bool lineReverseOffset(int32_t width, int32_t dx, int32_t dy, int32_t& outX, int32_t& outY)
{
    if (dx == 0 && dy == 0)
        return false;
    const int64_t h = std::max<int64_t>(os::hypot(dx, dy), 1);
    outX = -divideRounded(int64_t(width) * dx, h);
    outY = -divideRounded(int64_t(width) * dy, h);
    return true;
}

}  // namespace gfx

namespace os {

namespace {

// The brush of the normal (ox, oy), worked out; an empty brush when memory is short.
void traceBrush(Vector<Point>& brush, int32_t& stepFirst, int32_t& stepLast, int32_t ox, int32_t oy, bool centred,
                bool smooth)
{
    stepFirst = stepLast = -1;
    if (ox == 0 || oy == 0) {
        int32_t v = ox == 0 ? oy : ox;
        if (smooth)
            v = v >= 0 ? v + 1 : v - 1;
        const uint32_t n = uint32_t(std::llabs(int64_t(v)));
        if (brush.size() != n && !brush.resize(n)) {
            brush.resize(0);
            return;
        }
        // Centred, 5 runs from -2 to 2 and 4 from -2 to 1; otherwise 3 gives 3, 2, 1 and leaves
        // out 0.
        const int32_t s = centred ? -(v / 2) : v;
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t along = s < 0 ? s + int32_t(i) : s - int32_t(i);
            brush[i] = ox == 0 ? Point{0, along} : Point{along, 0};
        }
        return;
    }
    const bool xMajor = std::llabs(int64_t(ox)) >= std::llabs(int64_t(oy));
    const int32_t major = xMajor ? ox : oy, minor = xMajor ? oy : ox;
    // One for the start, one per major step and one filler per minor step.
    const uint64_t n = uint64_t(std::llabs(int64_t(ox))) + uint64_t(std::llabs(int64_t(oy))) + 1;
    if (n > UINT32_MAX || (brush.size() != n && !brush.resize(uint32_t(n)))) {
        brush.resize(0);
        return;
    }
    int32_t m = centred ? major / 2 - major : 0, k = centred ? minor / 2 - minor : 0;
    gfx::BresenhamStepper stepper;
    stepper.init(major, minor, &m, &k);
    uint32_t i = 0;
    auto append = [&](int32_t along, int32_t across) {
        brush[i++] = xMajor ? Point{along, across} : Point{across, along};
    };
    append(m, k);
    int32_t previous = k;
    while (stepper.step() && i < n) {
        // When the minor position moves, a filler at the old one goes in first, so the brush has
        // no diagonal gaps. stepLast is the latest filler's index, stepFirst the index just after
        // the first filler.
        if (k != previous) {
            stepLast = int32_t(i);
            if (stepFirst < 0)
                stepFirst = int32_t(i) + 1;
            append(m, previous);
        }
        append(m, k);
        previous = k;
    }
}

}  // namespace

void Canvas::makeBrush(int32_t ox, int32_t oy, bool centred, bool smooth)
{
    gfx::BrushShapeCache::Shape shape;
    // Dropped first, or a later copyPendingBrush would overwrite the new brush with the old shape.
    m_pendingBrush = {};
    if (!m_brushShapes.find(ox, oy, centred, smooth, shape)) {
        traceBrush(m_brushOffsets, m_brushStepFirst, m_brushStepLast, ox, oy, centred, smooth);
        m_brushShapes.add(ox, oy, centred, smooth, m_brushOffsets.data(), m_brushOffsets.size(), m_brushStepFirst,
                          m_brushStepLast);
        return;
    }
    m_brushStepFirst = shape.stepFirst;
    m_brushStepLast = shape.stepLast;
    if (!m_brushOffsets.resize(shape.count)) {
        m_brushOffsets.resize(0);
        m_brushStepFirst = m_brushStepLast = -1;
        return;
    }
    std::copy(shape.points, shape.points + shape.count, m_brushOffsets.begin());
}

void Canvas::copyPendingBrush() const
{
    // Taken to a local because clearing the member wipes the count and pointer still needed.
    const gfx::BrushShapeCache::Shape shape = m_pendingBrush;
    m_pendingBrush = {};
    // Within the capacity: the block is kept and nothing can fail.
    m_brushOffsets.resize(shape.count);
    std::copy(shape.points, shape.points + shape.count, m_brushOffsets.begin());
}

}  // namespace os
