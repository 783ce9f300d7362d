#include "gfx/lines/CapStamps.h"

#include "gfx/Canvas.h"

#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/lines/BrushStrokes.h"
#include "gfx/lines/JoinGeometry.h"
#include "gfx/shapes/Hairlines.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace gfx {

namespace {

// The outline pen's pixels along one edge, as drawOutlinePenEdge writes them.
// The smallest and largest coordinates of a cap's four points.
void quadBounds(const Point* polygon, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY)
{
    minX = maxX = polygon[0].x;
    minY = maxY = polygon[0].y;
    for (int32_t i = 1; i < 4; ++i) {
        minX = std::min(minX, polygon[i].x);
        maxX = std::max(maxX, polygon[i].x);
        minY = std::min(minY, polygon[i].y);
        maxY = std::max(maxY, polygon[i].y);
    }
}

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

// The cap polygon's rows (rows from row top on, as the convex fill traces them) as the
// stamp's rows from its minY on, with no outline pixels.
void takePolygonRows(CapStamp& stamp, const Point* polygon, int32_t top, int32_t rows)
{
    int32_t low[CapStamp::maxExtent], high[CapStamp::maxExtent];
    traceConvexRows(polygon, 4, top, rows, low, high);
    for (int32_t r = 0; r < CapStamp::maxExtent; ++r) {
        const int32_t q = r + stamp.minY - top;
        const bool inside = q >= 0 && q < rows && low[q] <= high[q];
        stamp.low[r] = int8_t(inside ? low[q] : 1);
        stamp.high[r] = int8_t(inside ? high[q] : 0);
        stamp.outline[r] = 0;
    }
}

// A stamp of that key, not yet traced.
CapStamp keyedStamp(int32_t nx, int32_t ny, bool atStart, int32_t outlineWidth)
{
    CapStamp stamp;
    stamp.nx = nx;
    stamp.ny = ny;
    stamp.atStart = atStart;
    stamp.outlineWidth = outlineWidth;
    return stamp;
}

void trace(CapStamp& stamp)
{
    stamp.held = false;
    stamp.hasEdge = false;
    Point polygon[4];
    roundCapPolygon(Point{0, 0}, stamp.nx, stamp.ny, stamp.atStart, polygon);
    if (!isStrictlyConvexQuad(polygon))
        return;
    int32_t minX, maxX, minY, maxY;
    quadBounds(polygon, minX, maxX, minY, maxY);
    // The outline pen reaches outlineWidth pixels off the edges across their major axis.
    const int32_t ow = stamp.outlineWidth;
    stamp.minX = minX - ow, stamp.maxX = maxX + ow, stamp.minY = minY - ow, stamp.maxY = maxY + ow;
    if (stamp.maxX - stamp.minX >= CapStamp::maxExtent || stamp.maxY - stamp.minY >= CapStamp::maxExtent)
        return;
    takePolygonRows(stamp, polygon, minY, maxY - minY + 1);
    for (int32_t i = 1; i < 4; ++i) {
        if (!(polygon[i - 1] == polygon[i]))
            traceOutlineEdge(stamp, polygon[i - 1], polygon[i], stamp.atStart);
    }
    stamp.held = true;
}

// A smooth cap of outline width 1 or 2 on canvas: the polygon's rows as the convex fill
// writes them, and every pixel its three outline edges' bands paint, in order, as the
// smooth outline edge draws them (a 1-pixel line of the outline width less one, its
// profile from the canvas's line profile parameter). False when the profile could not be
// had; the stamp is held when the polygon is strictly convex and the shape fits the rows.
bool traceSmooth(os::Canvas& canvas, CapStamp& stamp, std::vector<CapCoverage>& coverage)
{
    stamp.held = false;
    Point polygon[4];
    roundCapPolygon(Point{0, 0}, stamp.nx, stamp.ny, stamp.atStart, polygon);
    if (!isStrictlyConvexQuad(polygon))
        return true;
    const int32_t width = stamp.outlineWidth - 1;
    EdgeCoverageStepper band;
    LineProfileCache::get(band, width != 0 ? 2 : 1, canvas.lineProfileParam());
    if (!band.profile)
        return false;
    int32_t minX, maxX, minY, maxY;
    quadBounds(polygon, minX, maxX, minY, maxY);
    const int32_t polygonTop = minY, polygonRows = maxY - minY + 1;
    if (polygonRows > CapStamp::maxExtent)
        return true;
    bool far = false;
    auto record = [&](int32_t x, int32_t y, uint32_t value) {
        value &= 0xFF;
        if (value == 0)
            return;
        if (std::abs(x) > 1024 || std::abs(y) > 1024) {
            far = true;
            return;
        }
        coverage.push_back(CapCoverage{int16_t(x), int16_t(y), value});
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    const uint32_t saved = canvas.lineWidth();
    canvas.setLineWidth(uint32_t(width));
    for (int32_t i = 1; i < 4; ++i) {
        if (!(polygon[i - 1] == polygon[i]))
            drawSmoothHairline(canvas, polygon[i - 1], polygon[i], record);
    }
    canvas.setLineWidth(saved);
    if (far || maxX - minX >= CapStamp::maxExtent || maxY - minY >= CapStamp::maxExtent)
        return true;
    stamp.minX = minX, stamp.maxX = maxX, stamp.minY = minY, stamp.maxY = maxY;
    takePolygonRows(stamp, polygon, polygonTop, polygonRows);
    stamp.held = true;
    return true;
}

// The rows of a held stamp as the marking mode writes them: the polygon's pixels as the
// brush, the outline's that the polygon leaves as the outline.
void markingRows(const CapStamp& stamp, SegmentStampRow* rows)
{
    for (int32_t i = 0; i <= stamp.maxY - stamp.minY; ++i) {
        SegmentStampRow& row = rows[i];
        row = SegmentStampRow{};
        const int32_t first = stamp.low[i] - stamp.minX, count = stamp.high[i] - stamp.low[i] + 1;
        if (count > 0) {
            row.brush = (~uint64_t(0) >> (64 - count)) << first;
            row.runFirst = first;
            row.runCount = count;
        }
        row.outline = stamp.outline[i] & ~row.brush;
    }
}

}  // namespace

const CapStamp* CapStampCache::traceAndFile(uint32_t hash, int32_t nx, int32_t ny, bool atStart, int32_t outlineWidth)
{
    CapStamp stamp = keyedStamp(nx, ny, atStart, outlineWidth);
    trace(stamp);
    return file(hash, stamp, {});
}

bool CapStampCache::hasEdgeExtension(os::Canvas& canvas) { return canvas.edgeExtension() != 0; }

int32_t CapStampCache::profileParamOf(const os::Canvas& canvas) { return canvas.lineProfileParam(); }

const CapStamp* CapStampCache::traceSmoothAndFile(os::Canvas& canvas, uint32_t hash, int32_t nx, int32_t ny,
                                                  bool atStart, int32_t outlineWidth)
{
    CapStamp stamp = keyedStamp(nx, ny, atStart, outlineWidth);
    stamp.smooth = true;
    stamp.profileParam = canvas.lineProfileParam();
    std::vector<CapCoverage> coverage;
    bool complete = true;
    try {
        complete = traceSmooth(canvas, stamp, coverage);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // A profile that could not be had is not a shape to keep.
    if (!complete)
        return nullptr;
    return file(hash, stamp, coverage);
}

const CapStamp* CapStampCache::file(uint32_t hash, CapStamp& stamp, const std::vector<CapCoverage>& coverage)
{
    const uint32_t rows = stamp.held && !stamp.smooth ? uint32_t(stamp.maxY - stamp.minY + 1) : 0;
    const uint32_t pixels = stamp.held ? uint32_t(coverage.size()) : 0;
    try {
        if (m_index.needsClear(m_stamps.size())) {
            m_index.clear(hash);
            m_stamps.clear();
            m_rows.clear();
            m_coverage.clear();
        }
        // All grow before any changes, so a failure leaves the cache as it was.
        if (m_rows.size() + rows > m_rows.capacity())
            m_rows.reserve(std::max(2 * m_rows.capacity(), m_rows.size() + rows));
        if (m_coverage.size() + pixels > m_coverage.capacity())
            m_coverage.reserve(std::max(2 * m_coverage.capacity(), m_coverage.size() + pixels));
        if (m_stamps.size() == m_stamps.capacity())
            m_stamps.reserve(std::max<size_t>(2 * m_stamps.capacity(), 16));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    stamp.first = uint32_t(m_rows.size());
    m_rows.resize(m_rows.size() + rows);
    if (rows != 0)
        markingRows(stamp, m_rows.data() + stamp.first);
    stamp.firstCoverage = uint32_t(m_coverage.size());
    stamp.coverageCount = pixels;
    m_coverage.insert(m_coverage.end(), coverage.begin(), coverage.begin() + pixels);
    m_stamps.push_back(stamp);
    m_index.put(uint32_t(m_stamps.size() - 1));
    return stamp.held ? &m_stamps.back() : nullptr;
}

}  // namespace gfx
