/*
 * Draws two decorations for a closed polygon: walls of solid colour hanging from its edges, and a
 * one-pixel outline just outside it. The public methods check their input and pick a template by
 * pixel format. For walls, each edge is lowered, clipped and walked pixel by pixel, and WallRuns
 * turns the pixels into vertical spans that end in fillColumn. The halo offsets each edge outwards
 * and draws it as a hairline. Both convert the colour once and pass on the raw pixel value; pen
 * and width settings go on the canvas before smooth drawing starts.
 */
#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/lines/BrushStrokes.h"
#include "gfx/marking/HitMarking.h"
#include "gfx/shapes/ClippedLine.h"
#include "gfx/shapes/Hairlines.h"
#include "gfx/shapes/LineProfile.h"
#include "gfx/shapes/PixelWriters.h"
#include "gfx/shapes/PolygonClip.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace gfx {

namespace {

// Clamps to half the 32-bit range, so the difference of two held values still fits: 1073741823 -
// (-1073741824) is exactly INT32_MAX. Sums are made in 64 bits first and narrowed here.
int32_t held(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

// The wall writer of one format: rows y..y + height - 1 of column x.
template <typename Store>
struct WallRuns {
    os::Canvas& canvas;
    int32_t height;
    uint32_t value;

    void operator()(int32_t x, int32_t y) const
    {
        // The bottom row is inclusive: y = 10 and height = 3 fill rows 10 to 12.
        const int32_t bottom = held(int64_t(y) + height - 1);
        if constexpr (sizeof(typename Store::Pixel) == 4)
            canvas.fillVerticalSpan32(y, bottom, x, value);
        else
            canvas.fillVerticalSpan16(y, bottom, x, value);
    }
};

// Plain curtain: every pixel of the edge gets its full run.
template <typename Store>
void drawVerticalBrushLine(Point a, Point b, const WallRuns<Store>& run)
{
    int32_t x = a.x, y = a.y;
    BresenhamStepper stepper;
    stepper.init(b.x - a.x, b.y - a.y, &x, &y);
    // The stepper moves x and y through the pointers given to init, so the start pixel is drawn
    // before the first step.
    do
        run(x, y);
    while (stepper.step());
}

// Anti-aliased curtain: the runs, and a coverage fringe along the lower end of the wall.
template <typename Store, typename Blend>
void drawVerticalBrushLineSmooth(os::Canvas& canvas, Point a, Point b, const WallRuns<Store>& run)
{
    const int32_t lower = run.height - 1;
    int32_t x = a.x, y = a.y;
    BresenhamStepper stepper;
    stepper.init(b.x - a.x, b.y - a.y, &x, &y);
    EdgeCoverageStepper band;
    LineProfileCache::get(band, 2, canvas.lineProfileParam());
    // Without a profile there is no coverage to look up, and a zero-length edge has no direction
    // to lay a fringe across; both get the plain curtain.
    if (!band.profile || a == b) {
        drawVerticalBrushLine(a, b, run);
        return;
    }
    const bool xMajor = stepper.major == &x;
    // Recovers the edge's two lengths from the doubled step increments: 6 and -14 give major (6 +
    // 14) / 2 = 10 and minor 6 / 2 = 3.
    const int32_t major = int32_t((int64_t(stepper.incStraight) - stepper.incDiagonal) / 2);
    const int32_t minor = stepper.incStraight / 2;
    // Profile and cutoff are kept aside across band.init and put back after it, so the fringe
    // works with the cached pair whatever init leaves there.
    const int32_t cutoff = band.cutoff;
    const LineProfile* profile = band.profile;
    if (xMajor)
        band.init(0, stepper.minorStep, major, minor);
    else
        band.init(stepper.minorStep, 0, major, minor);
    band.profile = profile;
    band.cutoff = cutoff;
    // Turns the band to the other side of the edge by reversing the across direction and both
    // distance steps together; flipping only some would make coverage drift away from the pixels
    // plotted.
    auto negate = [&] {
        band.straightStep = -band.straightStep;
        band.diagonalStep = -band.diagonalStep;
        band.acrossX = -band.acrossX;
        band.acrossY = -band.acrossY;
    };
    const uint32_t value = run.value;
    // From the run's lowest pixel away across the edge; stopColumn ends y-major walks.
    auto fringe = [&](bool limited, int32_t stopColumn) {
        const int32_t baseY = held(int64_t(y) + lower);
        for (int32_t k = 1;; ++k) {
            // Distance grows with k until it reaches the cutoff, which ends the fringe. The sum is
            // 64-bit so that it can't wrap before the test.
            const int64_t probe = int64_t(band.distance) + int64_t(k) * band.acrossStep;
            if (probe >= band.cutoff)
                break;
            const int32_t px = x - k * band.acrossX, py = baseY - k * band.acrossY;
            if (limited && px == stopColumn)
                break;
            plotPixel<Blend>(canvas, px, py, value, band.coverage(int32_t(probe)));
        }
    };
    // Must run before stepper.step(): the error's sign tells whether the coming step is diagonal,
    // and the band distance has to take the matching step.
    auto advance = [&] { band.distance += stepper.error >= 0 ? band.diagonalStep : band.straightStep; };
    if (xMajor) {
        if (stepper.minorStep > 0)
            negate();
        do {
            run(x, y);
            fringe(false, 0);
            advance();
        } while (stepper.step());
        return;
    }
    // A steep edge stays in one column for several rows, so one run per column is enough, started
    // at the column's lowest pixel. Walking down, that is the last one before a diagonal step: of
    // rows 3, 4 and 5 in a column, only row 5 starts a run.
    if (a.y < b.y) {
        // One column before the start, so a fringe reaching back along the edge doesn't spill past
        // its end.
        const int32_t stop = a.x - stepper.minorStep;
        do {
            fringe(true, stop);
            if (stepper.error >= 0) {
                band.distance += band.diagonalStep;
                run(x, y);
            } else {
                band.distance += band.straightStep;
            }
        } while (stepper.step());
        // When no diagonal step closed the last column, its run is still owed.
        if (stepper.error < 0)
            run(x, y);
        return;
    }
    negate();
    const int32_t stop = b.x + stepper.minorStep;
    // Walking up, a column's first pixel is its lowest, so the run is drawn on entering the column
    // and the remaining rows add only fringe.
    int32_t lastColumn = x;
    run(x, y);
    do {
        if (x != lastColumn) {
            run(x, y);
            lastColumn = x;
        }
        fringe(true, stop);
        advance();
    } while (stepper.step());
}

template <typename Store, typename Blend>
void drawExtrudedEdgesIn(os::Canvas& canvas, const Point* points, int32_t count, int32_t h, uint32_t colour)
{
    const Rect& clip = canvas.clipRect();
    const bool smooth = canvas.smoothLines() != 0;
    // Margin in pixels around the clip, wider for smooth lines because their fringe reaches beyond
    // the edge itself.
    const int64_t g = smooth ? 3 : 1;
    // A wall taller than the clip and its margin cannot show more.
    const int32_t height = int32_t(std::min<int64_t>(h, int64_t(clip.maxY) - clip.minY + g + 1));
    const int64_t m = g + height + 1;
    // Edges are clipped to a grown rectangle because one lying above the clip can still hang its
    // wall into it. In the example above m is 3 + 104 + 1 = 108, so rows -108 to 208 are kept.
    const Rect grown{held(clip.minX - m), held(clip.minY - m), held(clip.maxX + m), held(clip.maxY + m)};
    const uint32_t value = canvas.convertColour(colour);
    const WallRuns<Store> run{canvas, height, value};
    // These settings stay on the canvas afterwards; nothing here restores them.
    if (smooth) {
        canvas.setPenPixel(value);
        canvas.setOutlineWidth(0);
        canvas.setLineWidth(uint32_t(height));
    }
    // Walls start one row below the polygon's edge, leaving the edge's own row uncovered at the
    // top.
    auto lowered = [&](const Point& p) { return Point{p.x, held(int64_t(p.y) + 1)}; };
    // Starting from the last point makes the closing edge the first one drawn. A single point
    // yields a == b and draws nothing.
    Point previous = lowered(points[count - 1]);
    for (int32_t i = 0; i < count; ++i) {
        const Point current = lowered(points[i]);
        Point a = previous, b = current;
        // Keeps the uncut vertex for the next edge, since clipping works on the copies a and b.
        previous = current;
        if (a == b || !clipSegmentToRect(grown, a, b))
            continue;
        if (smooth)
            drawVerticalBrushLineSmooth<Store, Blend>(canvas, a, b, run);
        else
            drawVerticalBrushLine(a, b, run);
    }
}

bool boundHaloSegment(const os::Canvas& canvas, Point& a, Point& b)
{
    return boundWalkedLine(canvas, canvas.smoothLines() ? int32_t(LineProfileCache::maxWidth) : 1, a, b);
}

// A one-pixel line of stores. A line whose two ends lie in the region lies wholly inside it
// and is written without a test per pixel; any other is cut and clip-tested pixel by pixel.
template <typename Store>
void drawHaloSegment(os::Canvas& canvas, const PixelRegion& region, Point a, Point b, uint32_t value)
{
    using Pixel = typename Store::Pixel;
    // Testing the ends first also keeps the coordinate differences small enough for the stepper.
    if (region.holds(a.x, a.y) && region.holds(b.x, b.y)) {
        int32_t x = a.x, y = a.y;
        BresenhamStepper stepper;
        stepper.init(b.x - a.x, b.y - a.y, &x, &y);
        walkInRegion(stepper, x, y, region, int32_t(sizeof(Pixel)),
                     [value](uint8_t* pixel, uint32_t) { *reinterpret_cast<Pixel*>(pixel) = Pixel(value); });
        return;
    }
    if (boundHaloSegment(canvas, a, b))
        drawClippedLine<Store>(a, b, canvas, value);
}

template <typename Store, typename Blend>
void drawPolygonHaloIn(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour)
{
    if (count < 2)
        return;
    // Any result other than 1, including that of a degenerate outline, counts as the opposite
    // turn.
    const int32_t o = polygonOrientation(points, count) == 1 ? 1 : -1;
    const uint32_t value = canvas.convertColour(colour);
    canvas.setPenPixel(value);
    canvas.setLineWidth(0);
    canvas.setOutlineWidth(0);
    // Each edge moved one pixel outwards along its minor axis.
    auto offset = [&](Point a, Point b, Point& s, Point& e) {
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        int32_t mx = 0, my = 0;
        // With o = 1, an edge running right moves up and one running down moves right, which is
        // outwards for a polygon clockwise on screen. Equal lengths count as x-major and move
        // vertically.
        if (std::llabs(dx) < std::llabs(dy))
            mx = dy < 0 ? -o : o;
        else
            my = dx < 0 ? o : -o;
        s = {held(int64_t(a.x) + mx), held(int64_t(a.y) + my)};
        e = {held(int64_t(b.x) + mx), held(int64_t(b.y) + my)};
    };
    if (canvas.smoothLines()) {
        // Taken once: the halo's segments change no clip, bitmap or mask layout.
        const CoveragePlot<plotPixel<Blend>> plot(&canvas, value);
        for (int32_t i = 0; i < count; ++i) {
            const Point a = points[i], b = points[(i + 1) % count];
            if (a == b)
                continue;
            Point s, e;
            offset(a, b, s, e);
            if (!boundHaloSegment(canvas, s, e))
                continue;
            drawSmoothHairline(canvas, s, e, plot);
        }
        return;
    }
    // Corner pixels may fall outside the region even when the segments don't, so each is tested on
    // its own.
    auto store = [&](int32_t x, int32_t y) {
        if (auto* pixel = writablePixel<Store>(canvas, x, y))
            *pixel = typename Store::Pixel(value);
    };
    const PixelRegion region = storeRegion(canvas, int32_t(sizeof(typename Store::Pixel)));
    // The closing edge goes first so that end is known when the loop reaches the corner at
    // points[0].
    Point s, e;
    offset(points[count - 1], points[0], s, e);
    drawHaloSegment<Store>(canvas, region, s, e, value);
    Point end = e;
    for (int32_t i = 0; i + 1 < count; ++i) {
        offset(points[i], points[i + 1], s, e);
        // A two-pixel gap at a corner gets the pixels on both sides of its middle.
        if (s.y == end.y && std::llabs(int64_t(s.x) - end.x) == 2) {
            // With o = 1, a tip at (10,5) entered downwards and left upwards gives end (11,5) and
            // s (9,5). The middle is x = 10, and (10,4) and (10,6) are stored.
            const int32_t mid = end.x + (s.x - end.x) / 2;
            store(mid, end.y - o);
            store(mid, end.y + o);
        } else if (s.x == end.x && std::llabs(int64_t(s.y) - end.y) == 2) {
            // The same tip entered rightwards and left leftwards gives end (10,4) and s (10,6), so
            // (9,5) and (11,5) are stored.
            const int32_t mid = end.y + (s.y - end.y) / 2;
            store(end.x - o, mid);
            store(end.x + o, mid);
        }
        drawHaloSegment<Store>(canvas, region, s, e, value);
        end = e;
    }
}

// Fills rows y1 to y2, both inclusive, of one column. A bitmap whose pixel size differs from Pixel
// is left alone, as typed row access would hit the wrong bytes. The clip is half-open in x: maxX
// itself is outside.
template <typename Pixel>
void fillColumn(os::Canvas& canvas, int32_t y1, int32_t y2, int32_t x, uint32_t value)
{
    os::Bitmap& bitmap = canvas.bitmap();
    const Rect& clip = canvas.clipRect();
    if (!bitmap.isDrawable() || bitmap.bytesPerPixel() != int32_t(sizeof(Pixel)) || x < clip.minX || x >= clip.maxX)
        return;
    if (!os::clampSpan(y1, y2, clip.minY, clip.maxY))
        return;
    for (int32_t y = y1; y <= y2; ++y)
        bitmap.rowOf<Pixel>(y)[x] = Pixel(value);
}

}  // namespace

}  // namespace gfx

namespace os {

void Canvas::drawExtrudedEdges(const Point* points, int32_t count, int32_t h, uint32_t colour)
{
    if (!points || count <= 0 || h <= 0 || !m_bitmap.isDrawable())
        return;
    switch (format()) {
    case format32:
        return gfx::drawExtrudedEdgesIn<gfx::Format32, gfx::Format32>(*this, points, count, h, colour);
    case format565:
        return gfx::drawExtrudedEdgesIn<gfx::Format565, gfx::Format565>(*this, points, count, h, colour);
    // 555 shares the 565 store, since writing a converted 16-bit value needs no channel layout;
    // only blending does, so it gets its own format.
    case format555:
        return gfx::drawExtrudedEdgesIn<gfx::Format565, gfx::Format555>(*this, points, count, h, colour);
    }
}

void Canvas::drawPolygonHalo(const Point* points, int32_t count, uint32_t colour)
{
    // The count isn't tested here because drawPolygonHaloIn rejects fewer than two points.
    if (!points || !m_bitmap.isDrawable())
        return;
    switch (format()) {
    case format32:
        return gfx::drawPolygonHaloIn<gfx::Format32, gfx::Format32>(*this, points, count, colour);
    case format565:
        return gfx::drawPolygonHaloIn<gfx::Format565, gfx::Format565>(*this, points, count, colour);
    case format555:
        return gfx::drawPolygonHaloIn<gfx::Format565, gfx::Format555>(*this, points, count, colour);
    }
}

// The value must already be a pixel in the bitmap's format; no colour conversion happens on this
// path.
void Canvas::fillVerticalSpan32(int32_t y1, int32_t y2, int32_t x, uint32_t value)
{
    gfx::fillColumn<uint32_t>(*this, y1, y2, x, value);
}

// Keeps only the low 16 bits of value, and serves 565 and 555 alike.
void Canvas::fillVerticalSpan16(int32_t y1, int32_t y2, int32_t x, uint32_t value)
{
    gfx::fillColumn<uint16_t>(*this, y1, y2, x, value);
}

}  // namespace os
