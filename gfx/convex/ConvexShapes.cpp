#include "gfx/Canvas.h"
#include "gfx/convex/ConvexClip.h"
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeBodies.h"

#include <algorithm>
#include <new>

namespace os {

namespace {

using gfx::OutlineShape;

// Whether the operation turns counter-clockwise points around or trusts the winding.
enum class ConvexWinding { clockwiseOnly, either };

// Side i of the shape runs from point i to point i + 1; its bit (below 32) marks it outer.
bool isOuterSide(const OutlineShape& shape, uint32_t side)
{
    return side < 32 && (shape.outlineEdges >> side & 1);
}

// A shape on one row: spans of its sides, the outer ones in the outline colour and, for
// bands, widened by width - 1 at both ends within the shape's own extent.
void fillConvexRow(Canvas& canvas, const OutlineShape& shape, int32_t y, uint32_t pen, uint32_t outlineColour)
{
    canvas.setPenPixel(pen);
    int32_t minX = shape.points[0].x, maxX = shape.points[0].x;
    for (uint32_t i = 1; i < shape.count; ++i) {
        minX = std::min(minX, shape.points[i].x);
        maxX = std::max(maxX, shape.points[i].x);
    }
    if (shape.outlineWidth == 0) {
        canvas.fillSpan(minX, maxX, y, pen);
        return;
    }
    auto sideEnds = [&](uint32_t i, int32_t& xa, int32_t& xb) {
        xa = shape.points[i].x;
        xb = shape.points[i + 1 == shape.count ? 0 : i + 1].x;
    };
    int32_t xa = 0, xb = 0;
    for (uint32_t i = 0; i < shape.count; ++i) {
        if (!isOuterSide(shape, i)) {
            sideEnds(i, xa, xb);
            canvas.fillSpan(xa, xb, y, pen);
        }
    }
    const uint32_t outline = canvas.convertColour(outlineColour);
    canvas.setOutlinePixel(outline);
    const int64_t reach = int64_t(shape.outlineWidth) - 1;
    for (uint32_t i = 0; i < shape.count; ++i) {
        if (!isOuterSide(shape, i))
            continue;
        sideEnds(i, xa, xb);
        if (shape.outlineWidth == 1) {
            canvas.fillSpan(xa, xb, y, outline);
            continue;
        }
        const int64_t first = std::max<int64_t>(minX, int64_t(std::min(xa, xb)) - reach);
        const int64_t last = std::min<int64_t>(int64_t(std::max(xa, xb)) + reach, maxX);
        canvas.fillSpan(int32_t(first), int32_t(last), y, outline);
    }
}

// The row set-up: the table over the shape's rows, the colours converted into the canvas,
// then the body of the format, fill mode and edge style.
void fillConvexRows(Canvas& canvas, OutlineShape& shape, bool reversed, uint32_t fillColour, uint32_t outlineColour)
{
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(shape.points, shape.count, minY, maxY);
    if (minY == maxY) {
        fillConvexRow(canvas, shape, minY, canvas.convertColour(fillColour), outlineColour);
        return;
    }
    gfx::ScanTable table = canvas.scanTable();
    try {
        table.cover(minY, maxY);
    } catch (const std::bad_alloc&) {
        return;
    }
    canvas.setPenPixel(canvas.convertColour(fillColour));
    if (shape.outlineWidth != 0)
        canvas.setOutlinePixel(canvas.convertColour(outlineColour));
    gfx::fillSolidShape(table, canvas, shape, reversed);
}

int32_t clampedBound(int64_t value)
{
    // Coordinates the scan table can hold.
    return int32_t(std::clamp<int64_t>(value, -32767, 32767));
}

// The shape set-up: shapes near the clip rectangle, grown by the outline width and 1, are
// drawn directly when no larger than the bitmap and clipped to the grown box otherwise.
void fillConvex(Canvas& canvas, const gfx::Point* points, uint32_t count, ConvexWinding winding, uint32_t fillColour,
                uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    if (!points || (canvas.format() != format32 && canvas.format() != format565 && canvas.format() != format555))
        return;
    const Rect& clip = canvas.clipRect();
    const uint32_t margin = outlineWidth + 1; // all bits set: no margin
    const Rect box{clampedBound(int64_t(clip.minX) - margin), clampedBound(int64_t(clip.minY) - margin),
                   clampedBound(int64_t(clip.maxX) + margin), clampedBound(int64_t(clip.maxY) + margin)};
    Rect bounds{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < count; ++i)
        Rect::extend(bounds, points[i]);
    if (!Rect::intersects(box, bounds))
        return;
    // Counter-clockwise points traced as clockwise ones leave every row empty but those of
    // the extreme vertices, where both ends meet: such shapes draw nothing at all. Points
    // on one line count as clockwise, so shapes on one row are drawn in any order.
    if (winding == ConvexWinding::clockwiseOnly && !gfx::isClockwiseN(points, count))
        return;
    const uint32_t mask = outlineEdges & 0xFF;
    if (int64_t(bounds.maxX) - bounds.minX <= canvas.width() && int64_t(bounds.maxY) - bounds.minY <= canvas.height()) {
        OutlineShape shape{points, count, mask, outlineWidth};
        const bool reversed = winding == ConvexWinding::either && !gfx::isClockwiseN(points, count);
        fillConvexRows(canvas, shape, reversed, fillColour, outlineColour);
        return;
    }
    gfx::Point clipped[gfx::maxClippedPoints] = {};
    uint32_t clippedMask = mask;
    const int32_t clippedCount = gfx::clipPolygonToRectMasked(points, int32_t(count), box, clipped, clippedMask);
    if (clippedCount < 3)
        return;
    OutlineShape shape{clipped, uint32_t(clippedCount), clippedMask, outlineWidth};
    const bool reversed = winding == ConvexWinding::either && !gfx::isClockwiseN(clipped, size_t(clippedCount));
    fillConvexRows(canvas, shape, reversed, fillColour, outlineColour);
}

// The gradient's colour at u = 0, for shapes on one row.
uint32_t gradientColourAtStart(const ColorGradient::TwoStop& gradient)
{
    return gfx::TwoStopSampler{&gradient}.colourAt(0, 0);
}
uint32_t gradientColourAtStart(const ColorGradient::Paired& gradient)
{
    return gfx::PairedSampler{&gradient}.colourAt(0, 0);
}

uint32_t gradientPen(const Canvas& canvas, uint32_t rgb)
{
    switch (canvas.format()) {
    case format32:
        return gfx::gradientPixel<gfx::Format32>(rgb);
    case format565:
        return gfx::gradientPixel<gfx::Format565>(rgb);
    default:
        return gfx::gradientPixel<gfx::Format555>(rgb);
    }
}

// The row set-up of a gradient shape: shapes on one row take the colour at u = 0 as their
// pen and are drawn as solid ones; others go to the gradient bodies.
template<class Gradient>
void fillGradientRows(Canvas& canvas, gfx::GradientOutlineShape& shape, bool reversed, const Gradient& gradient,
                      uint32_t outlineColour)
{
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(shape.points, shape.count, minY, maxY);
    if (minY == maxY) {
        fillConvexRow(canvas, shape, minY, gradientPen(canvas, gradientColourAtStart(gradient)), outlineColour);
        return;
    }
    gfx::ScanTable table = canvas.scanTable();
    try {
        table.cover(minY, maxY);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (shape.outlineWidth != 0)
        canvas.setOutlinePixel(canvas.convertColour(outlineColour));
    gfx::fillGradientShape(table, canvas, shape, gradient, reversed);
}

// The shape set-up of a gradient shape: the clip box is the clip grown by 1 whatever the
// outline; shapes larger than the bitmap are clipped with their coordinates.
template<class Gradient>
void fillConvexGradient(Canvas& canvas, const gfx::Point* points, uint32_t count, const Gradient& gradient,
                        const uint32_t* corners, uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    if (!points || !corners || (canvas.format() != format32 && canvas.format() != format565 && canvas.format() != format555))
        return;
    gfx::GradientPoint coordinates[7];
    if (!gfx::cornerCoordinates(corners, count, coordinates))
        return;
    const Rect& clip = canvas.clipRect();
    const Rect box{clampedBound(int64_t(clip.minX) - 1), clampedBound(int64_t(clip.minY) - 1),
                   clampedBound(int64_t(clip.maxX) + 1), clampedBound(int64_t(clip.maxY) + 1)};
    Rect bounds{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < count; ++i)
        Rect::extend(bounds, points[i]);
    if (!Rect::intersects(box, bounds))
        return;
    const uint32_t mask = outlineEdges & 0xFF;
    gfx::GradientOutlineShape shape;
    shape.outlineWidth = outlineWidth;
    if (int64_t(bounds.maxX) - bounds.minX <= canvas.width() && int64_t(bounds.maxY) - bounds.minY <= canvas.height()) {
        shape.points = points;
        shape.count = count;
        shape.outlineEdges = mask;
        shape.coordinates = coordinates;
        fillGradientRows(canvas, shape, !gfx::isClockwiseN(points, count), gradient, outlineColour);
        return;
    }
    gfx::Point clipped[gfx::maxClippedPoints] = {};
    gfx::GradientPoint clippedCoordinates[gfx::maxClippedPoints] = {};
    uint32_t clippedMask = mask;
    const int32_t clippedCount = gfx::clipPolygonToRectWithCoordinates(points, int32_t(count), box, clipped, coordinates,
                                                                       clippedCoordinates, clippedMask);
    if (clippedCount < 3)
        return;
    shape.points = clipped;
    shape.count = uint32_t(clippedCount);
    shape.outlineEdges = clippedMask;
    shape.coordinates = clippedCoordinates;
    fillGradientRows(canvas, shape, !gfx::isClockwiseN(clipped, size_t(clippedCount)), gradient, outlineColour);
}

}  // namespace

void Canvas::fillConvex4Gradient(const Point* points, const ColorGradient::TwoStop& gradient, const uint32_t* corners,
                                 uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    fillConvexGradient(*this, points, 4, gradient, corners, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex5Gradient(const Point* points, const ColorGradient::TwoStop& gradient, const uint32_t* corners,
                                 uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    fillConvexGradient(*this, points, 5, gradient, corners, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex4Gradient2D(const Point* points, const ColorGradient::Paired& gradient, const uint32_t* corners,
                                   uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    fillConvexGradient(*this, points, 4, gradient, corners, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex5Gradient2D(const Point* points, const ColorGradient::Paired& gradient, const uint32_t* corners,
                                   uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    fillConvexGradient(*this, points, 5, gradient, corners, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex7Gradient2D(const Point* points, const ColorGradient::Paired& gradient, const uint32_t* corners,
                                   uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth)
{
    fillConvexGradient(*this, points, 7, gradient, corners, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex5(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                         uint32_t outlineWidth)
{
    fillConvex(*this, points, 5, ConvexWinding::clockwiseOnly, fillColour, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex4(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                         uint32_t outlineWidth)
{
    fillConvex(*this, points, 4, ConvexWinding::either, fillColour, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex3(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                         uint32_t outlineWidth)
{
    fillConvex(*this, points, 3, ConvexWinding::either, fillColour, outlineEdges, outlineColour, outlineWidth);
}

void Canvas::fillConvex4Clockwise(const Point* points, uint32_t fillColour, uint32_t outlineEdges,
                                  uint32_t outlineColour, uint32_t outlineWidth)
{
    fillConvex(*this, points, 4, ConvexWinding::clockwiseOnly, fillColour, outlineEdges, outlineColour, outlineWidth);
}

}  // namespace os

namespace gfx {

namespace {

// Coordinates of the corners of the gradient's unit square.
constexpr GradientPoint unitCorners[4] = {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}};

}  // namespace

bool cornerCoordinates(const uint32_t* corners, uint32_t n, GradientPoint* out)
{
    for (uint32_t k = 0; k < 4; ++k)
        if (corners[k] >= n)
            return false;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = {};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t p = corners[k == 0 ? 3 : k - 1], q = corners[k];
        if (p == q)
            continue;
        const GradientPoint& from = unitCorners[k == 0 ? 3 : k - 1];
        const GradientPoint& to = unitCorners[k];
        const uint32_t d = (q + n - p) % n;
        if (d == 2) {
            out[(p + 1) % n] = {(from.u + to.u) / 2, (from.v + to.v) / 2};
        } else {
            for (uint32_t s = 1; s < d; ++s)
                out[(p + s) % n] = {from.u + (to.u - from.u) * int32_t(s) / int32_t(d),
                                    from.v + (to.v - from.v) * int32_t(s) / int32_t(d)};
        }
        out[q] = to;
    }
    return true;
}

}  // namespace gfx
