#include "gfx/lines/CapStamps.h"

#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/lines/BrushStrokes.h"
#include "gfx/lines/JoinGeometry.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace gfx {

namespace {

// The outline pen's pixels along one edge, as drawOutlinePenEdge writes them.
void traceOutlineEdge(CapStamp& stamp, Point p1, Point p2, bool right)
{
    const OutlinePenSide side = outlinePenSide(p1, p2, right);
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    do {
        for (int32_t k = 1; k <= stamp.outlineWidth; ++k) {
            const int32_t px = side.xMajor ? x : x + side.sign * k, py = side.xMajor ? y + side.sign * k : y;
            stamp.outline[py - stamp.minY] |= uint32_t(1) << (px - stamp.minX);
        }
    } while (stepper.step());
    stamp.hasEdge = true;
    stamp.lastXMajor = side.xMajor;
    stamp.lastSign = side.sign;
}

void trace(CapStamp& stamp)
{
    stamp.held = false;
    stamp.hasEdge = false;
    Point polygon[4];
    roundCapPolygon(Point{0, 0}, stamp.nx, stamp.ny, stamp.atStart, polygon);
    if (!isStrictlyConvexQuad(polygon))
        return;
    int32_t minX = polygon[0].x, maxX = minX, minY = polygon[0].y, maxY = minY;
    for (const Point& p : polygon) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The outline pen reaches outlineWidth pixels off the edges across their major axis.
    const int32_t ow = stamp.outlineWidth;
    stamp.minX = minX - ow, stamp.maxX = maxX + ow, stamp.minY = minY - ow, stamp.maxY = maxY + ow;
    if (stamp.maxX - stamp.minX >= CapStamp::maxExtent || stamp.maxY - stamp.minY >= CapStamp::maxExtent)
        return;
    int32_t low[CapStamp::maxExtent], high[CapStamp::maxExtent];
    const int32_t rows = maxY - minY + 1;
    traceConvexRows(polygon, 4, minY, rows, low, high);
    for (int32_t r = 0; r < CapStamp::maxExtent; ++r) {
        const int32_t q = r + stamp.minY - minY;
        const bool inside = q >= 0 && q < rows && low[q] <= high[q];
        stamp.low[r] = int8_t(inside ? low[q] : 1);
        stamp.high[r] = int8_t(inside ? high[q] : 0);
        stamp.outline[r] = 0;
    }
    for (int32_t i = 1; i < 4; ++i) {
        if (!(polygon[i - 1] == polygon[i]))
            traceOutlineEdge(stamp, polygon[i - 1], polygon[i], stamp.atStart);
    }
    stamp.held = true;
}

}  // namespace

const CapStamp* CapStampCache::traceAndFile(uint32_t hash, int32_t nx, int32_t ny, bool atStart, int32_t outlineWidth)
{
    try {
        if (m_index.needsClear(m_stamps.size())) {
            m_index.clear(hash);
            m_stamps.clear();
        }
        m_stamps.emplace_back();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CapStamp& stamp = m_stamps.back();
    stamp.nx = nx;
    stamp.ny = ny;
    stamp.atStart = atStart;
    stamp.outlineWidth = outlineWidth;
    trace(stamp);
    m_index.put(uint32_t(m_stamps.size() - 1));
    return stamp.held ? &stamp : nullptr;
}

}  // namespace gfx
