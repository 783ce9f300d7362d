/*
 * Fills parallelograms and draws a one-pixel halo around them. Both start alike: reject what is
 * far from the clip, treat a quad of one row separately, then put the corners in clockwise order
 * and name them from the top one, which leaves axis-aligned shapes to a simple rectangle path. A
 * slanted fill builds a left and a right end for each row from the two upper edges and paints row
 * by row. A slanted halo draws the four sides moved outwards. The colour travels through the
 * canvas's fill colour, which the public methods set first.
 */
#include "gfx/Canvas.h"
#include "gfx/shapes/Hairlines.h"
#include "gfx/shapes/PixelWriters.h"
#include "gfx/shapes/PolygonClip.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace gfx {

namespace {

// Coordinates past this are held to it, so the one-pixel moves of the halo and the
// derived corner cannot overflow.
constexpr int64_t farCoordinate = int64_t(1) << 30;

int32_t heldCoordinate(int64_t v)
{
    return int32_t(std::clamp(v, -farCoordinate, farCoordinate));
}

// Inclusive bounds, kept in 64 bits so that widths and margins can be computed from extreme
// coordinates without overflow.
struct QuadBox {
    int64_t minX, minY, maxX, maxY;
};

QuadBox quadBox(const Point* p)
{
    QuadBox box{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int32_t i = 1; i < 4; ++i) {
        box.minX = std::min<int64_t>(box.minX, p[i].x);
        box.maxX = std::max<int64_t>(box.maxX, p[i].x);
        box.minY = std::min<int64_t>(box.minY, p[i].y);
        box.maxY = std::max<int64_t>(box.maxY, p[i].y);
    }
    return box;
}

// The margin admits shapes just outside the clip whose halo or extra bottom row can still reach
// in. With margin 2 and a clip starting at column 100, a box ending at 98 passes and one ending at
// 97 does not.
bool boxNearClip(const QuadBox& box, const Rect& clip, int64_t margin)
{
    return box.maxX >= clip.minX - margin && box.minX < clip.maxX + margin && box.maxY >= clip.minY - margin &&
           box.minY < clip.maxY + margin;
}

// The corners in clockwise order on the screen: a counter-clockwise list is read backwards.
void clockwiseCorners(const Point* corners, Point* out)
{
    // Twice the signed area; each product needs up to 63 bits, their sum more.
    __int128 area = 0;
    // With y growing downwards a clockwise list gives a positive sum: (0,0), (10,0), (10,10),
    // (0,10) gives 200. A negative sum reads the corners as 0, 3, 2, 1, so the first corner stays
    // first.
    for (int32_t i = 0; i < 4; ++i) {
        const Point& a = corners[i];
        const Point& b = corners[(i + 1) % 4];
        area += __int128(int64_t(a.x) * b.y) - __int128(int64_t(b.x) * a.y);
    }
    for (int32_t i = 0; i < 4; ++i)
        out[i] = area < 0 ? corners[(4 - i) % 4] : corners[i];
}

// The top corner A and its neighbours: B before it, C after it; D = B + C - A.
struct QuadRoles {
    Point a, b, c, d;
};

// Expects clockwise corners, which puts B on the left side and C on the right. D is derived from
// the other three, so the fourth given corner does not shape the result by itself.
QuadRoles quadRoles(const Point* p)
{
    int32_t top = 3;
    for (int32_t i : {0, 1, 2}) {
        if (p[i].y < p[top].y)
            top = i;
    }
    int32_t before = (top + 3) % 4, after = (top + 1) % 4;
    // With a flat top edge the right end becomes A and the left end B. The rectangle (0,0),
    // (10,0), (10,10), (0,10) gives A = (10,0), B = (0,0), C = (10,10) and D = (0,10).
    if (p[top].y == p[after].y && p[top].x < p[after].x) {
        before = top;
        top = after;
        after = (top + 1) % 4;
    }
    QuadRoles r{p[top], p[before], p[after], {}};
    r.d = {heldCoordinate(int64_t(r.b.x) + r.c.x - r.a.x), heldCoordinate(int64_t(r.b.y) + r.c.y - r.a.y)};
    return r;
}

bool axisAligned(const QuadRoles& r)
{
    return (r.b.y == r.a.y && r.c.x == r.a.x) || (r.c.y == r.a.y && r.b.x == r.a.x);
}

// Both x1 and x2 are painted. The writers' spans leave out their end column, hence the x2 + 1
// below.
template <typename Writer>
void paintRow(const Rect& clip, Writer& writer, int32_t x1, int32_t x2, int32_t y)
{
    if (y < clip.minY || y >= clip.maxY || !os::clampSpan(x1, x2, clip.minX, clip.maxX))
        return;
    if (x1 == x2)
        writer.pixel(x1, y);
    else
        writer.span(x1, x2 + 1, y);
}

// The leftmost and rightmost pixel of the Bresenham line from a on each of its rows.
void rowExtents(Point a, Point b, std::vector<int32_t>& low, std::vector<int32_t>& high)
{
    // a must not lie below b, or the row count would wrap; the callers pass the top corner as a.
    const size_t rows = size_t(b.y - a.y) + 1;
    // The extremes are replaced by the first pixel met on a row, and a Bresenham line leaves no
    // row between its ends without one.
    low.assign(rows, INT32_MAX);
    high.assign(rows, INT32_MIN);
    int32_t x = a.x, y = a.y;
    BresenhamStepper stepper;
    stepper.init(b.x - a.x, b.y - a.y, &x, &y);
    do {
        const size_t r = size_t(y - a.y);
        low[r] = std::min(low[r], x);
        high[r] = std::max(high[r], x);
    } while (stepper.step());
}

template <typename Blend>
void drawSmoothEdge(os::Canvas& canvas, Point p1, Point p2, uint32_t value)
{
    const Rect& clip = canvas.clipRect();
    // True unless both ends lie on the same outer side of the range; max itself is outside.
    auto meets = [](int32_t a, int32_t b, int32_t min, int32_t max) {
        return (a >= min || b >= min) && (a < max || b < max);
    };
    if (!meets(p1.x, p2.x, clip.minX, clip.maxX) || !meets(p1.y, p2.y, clip.minY, clip.maxY))
        return;
    drawSmoothHairline(canvas, p1, p2, CoveragePlot<plotPixel<Blend>>(&canvas, value));
}

// The scratch of the parallelogram bodies: one set a thread, not one in every template
// instance, so that the library's thread-local block stays small.
struct ParallelogramScratch {
    std::vector<Point> clipped;
    std::vector<int32_t> lowB, highB, lowC, highC, rowX1, rowX2;
};

// The vectors keep their capacity between calls, so repeated fills on a thread seldom allocate.
// Contents are left over from the last use and must be assigned anew.
ParallelogramScratch& parallelogramScratch()
{
    thread_local ParallelogramScratch scratch;
    return scratch;
}

template <typename Store, typename Blend, typename Writer>
void fillParallelogramBody(os::Canvas& canvas, const Point* given, Writer& writer)
{
    const Rect clip = canvas.clipRect();
    const QuadBox box = quadBox(given);
    if (!boxNearClip(box, clip, 2))
        return;
    // A shape larger than the canvas is cut first and filled as a general polygon, because cutting
    // may leave more than four corners. This also bounds the row tables and the 32-bit differences
    // used further down.
    if (box.maxX - box.minX > canvas.width() || box.maxY - box.minY > canvas.height()) {
        std::vector<Point>& clipped = parallelogramScratch().clipped;
        // Keeps the cut edges away from the visible area: an outline width of 3 and a line width
        // of 4 give 3 + 2 + 1 = 6 pixels.
        const int64_t margin = int64_t(std::max(canvas.outlineWidth(), 0)) +
                               (std::min<int64_t>(canvas.lineWidth(), 1 << 20) + 1) / 2 + 1;
        const Rect grown{heldCoordinate(clip.minX - margin), heldCoordinate(clip.minY - margin),
                         heldCoordinate(clip.maxX + margin), heldCoordinate(clip.maxY + margin)};
        const int32_t count = clipPolygonToRect(given, 4, grown, clipped);
        if (count <= 2)
            return;
        if (canvas.smoothFills())
            AntialiasedPolygonScanFill<Blend>(canvas, clipped.data(), count, writer);
        else
            PolygonScanFill(canvas, clipped.data(), count, writer);
        return;
    }
    // A quad of one row has no area to give a direction, so it is painted as a single run before
    // the corners are ordered.
    if (box.minY == box.maxY) {
        paintRow(clip, writer, int32_t(box.minX), int32_t(box.maxX), int32_t(box.minY));
        return;
    }
    Point corners[4];
    clockwiseCorners(given, corners);
    const QuadRoles r = quadRoles(corners);
    const uint32_t value = canvas.fillColour();
    if (axisAligned(r)) {
        Rect rect{r.b.x, r.a.y, r.c.x + 1, r.d.y + 1};
        canvas.clipToCanvas(rect);
        if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
            return;
        // Mode 0 can write the whole rectangle directly; mode 4 has to go through the writer row
        // by row.
        if (canvas.fillMode() == 0) {
            canvas.bitmap().fillRectRaw(rect, value);
        } else if (canvas.fillMode() == 4) {
            for (int32_t y = rect.minY; y < rect.maxY; ++y)
                paintRow(clip, writer, r.b.x, r.c.x, y);
        }
        return;
    }
    const int32_t hB = r.b.y - r.a.y, hC = r.c.y - r.a.y;
    // The blended edges come first, so the rows painted afterwards go over whatever part of them
    // falls inside the shape.
    if (canvas.smoothLines()) {
        drawSmoothEdge<Blend>(canvas, r.a, r.b, value);
        drawSmoothEdge<Blend>(canvas, r.a, r.c, value);
        drawSmoothEdge<Blend>(canvas, r.b, r.d, value);
        drawSmoothEdge<Blend>(canvas, r.c, r.d, value);
    }
    ParallelogramScratch& scratch = parallelogramScratch();
    std::vector<int32_t>&lowB = scratch.lowB, &highB = scratch.highB, &lowC = scratch.lowC, &highC = scratch.highC,
                         &rowX1 = scratch.rowX1, &rowX2 = scratch.rowX2;
    rowExtents(r.a, r.b, lowB, highB);
    rowExtents(r.a, r.c, lowC, highC);
    auto x1 = [&](int32_t row) { return lowB[size_t(row)]; };
    auto x2 = [&](int32_t row) { return highC[size_t(row)]; };
    // D lies hB + hC rows under A. That makes hB + hC + 1 rows, and the lower edges, set one row
    // down, need one more.
    const size_t rows = size_t(hB) + size_t(hC) + 2;
    rowX1.assign(rows, 0);
    rowX2.assign(rows, 0);
    const int32_t bx = r.b.x - r.a.x, cx = r.c.x - r.a.x;
    // The lower two edges are the upper ones moved to B and C, one row lower.
    for (int32_t k = 0; k <= std::min(hB, hC); ++k) {
        rowX1[size_t(k)] = x1(k);
        rowX2[size_t(k)] = x2(k);
        rowX1[size_t(hB + k + 1)] = x2(k) + bx;
        rowX2[size_t(hC + k + 1)] = x1(k) + cx;
    }
    // Finishes the longer edge where the shared loop stopped. With hB = 2 and hC = 5 that loop
    // filled left ends 0 to 5 and right ends 0 to 2 and 6 to 8; this one adds right ends 3 to 5
    // and left ends 6 to 8, completing all 9 rows.
    if (hB < hC) {
        for (int32_t k = hB + 1; k <= hC; ++k) {
            rowX2[size_t(k)] = x2(k);
            rowX1[size_t(hB + k + 1)] = x2(k) + bx;
        }
        // The row of the longer edge's corner ends at the corner itself; the widening loops below
        // may still move it outwards.
        rowX2[size_t(hC)] = r.c.x;
    } else {
        for (int32_t k = hC + 1; k <= hB; ++k) {
            rowX1[size_t(k)] = x1(k);
            rowX2[size_t(hC + k + 1)] = x1(k) + cx;
        }
        rowX1[size_t(hB)] = r.b.x;
    }
    // Where a lower edge leans outwards, the row-lower copy of a shallow edge cuts into
    // the shape by a whole run; the edge's own rows keep those pixels.
    for (int32_t k = 0; k <= hC; ++k)
        rowX1[size_t(hB + k)] = std::min(rowX1[size_t(hB + k)], lowC[size_t(k)] + bx);
    for (int32_t k = 0; k <= hB; ++k)
        rowX2[size_t(hC + k)] = std::max(rowX2[size_t(hC + k)], highB[size_t(k)] + cx);
    // The last row starts no further left than D's column and ends no further right, so it is
    // either one pixel or has crossed ends, and crossed ends are dropped.
    size_t painted = rows;
    if (rowX2[rows - 1] < rowX1[rows - 1])
        --painted;
    for (size_t k = 0; k < painted; ++k)
        paintRow(clip, writer, rowX1[k], rowX2[k], r.a.y + int32_t(k));
}

// One halo side: the segment moved by (mx, my), through the canvas's one-pixel segments.
void drawHaloSide(os::Canvas& canvas, Point p1, Point p2, int32_t mx, int32_t my)
{
    const Point a{heldCoordinate(int64_t(p1.x) + mx), heldCoordinate(int64_t(p1.y) + my)};
    const Point b{heldCoordinate(int64_t(p2.x) + mx), heldCoordinate(int64_t(p2.y) + my)};
    switch (canvas.format()) {
    case os::format32:
        return canvas.drawHairline32(a, b);
    case os::format565:
        return canvas.drawHairline565(a, b);
    case os::format555:
        return canvas.drawHairline555(a, b);
    }
}

void drawParallelogramHaloBody(os::Canvas& canvas, const Point* given)
{
    const Rect clip = canvas.clipRect();
    const QuadBox box = quadBox(given);
    if (!boxNearClip(box, clip, 2))
        return;
    const uint32_t value = canvas.fillColour();
    // A flat quad gets a run above and below, each one pixel longer at both ends, and two end
    // pixels. For columns 3 to 8 on row 5 that is columns 2 to 9 on rows 4 and 6, plus columns 2
    // and 9 on row 5.
    if (box.minY == box.maxY) {
        const int32_t y = int32_t(box.minY);
        const int32_t left = heldCoordinate(box.minX - 1), right = heldCoordinate(box.maxX + 1);
        canvas.fillSpan(left, right, y - 1, value);
        canvas.fillSpan(left, right, y + 1, value);
        if (canvas.inClip(left, y))
            canvas.fillSpan(left, left, y, value);
        if (canvas.inClip(right, y))
            canvas.fillSpan(right, right, y, value);
        return;
    }
    Point corners[4];
    clockwiseCorners(given, corners);
    const QuadRoles r = quadRoles(corners);
    if (axisAligned(r)) {
        // Each side moves out by one pixel: columns 10 to 20 and rows 30 to 40 get lines at
        // columns 9 and 21 and rows 29 and 41.
        const int32_t left = heldCoordinate(int64_t(r.b.x) - 1), right = heldCoordinate(int64_t(r.c.x) + 1);
        const int32_t top = heldCoordinate(int64_t(r.a.y) - 1), bottom = heldCoordinate(int64_t(r.d.y) + 1);
        if (clip.minX <= right && left < clip.maxX) {
            canvas.fillSpan(left, right, top, value);
            canvas.fillSpan(left, right, bottom, value);
        }
        if (clip.minY <= bottom && top < clip.maxY) {
            canvas.fillVerticalSpan(top, bottom, left, value);
            canvas.fillVerticalSpan(top, bottom, right, value);
        }
        return;
    }
    // The hairlines take their settings from the canvas, so the pen, line width and outline width
    // are borrowed here and must be restored after the last side.
    const uint32_t pen = canvas.penColour(), lineWidth = canvas.lineWidth();
    const int32_t outlineWidth = canvas.outlineWidth();
    canvas.setPenPixel(value);
    canvas.setLineWidth(0);
    canvas.setOutlineWidth(0);
    // 1 for an edge at least as wide as it is tall, which moves vertically; a steeper one moves
    // sideways. From A = (10,0) to B = (2,4) the width 8 beats the height 4, so A-B moves up one
    // row and its parallel C-D down one.
    const int32_t eB = std::llabs(int64_t(r.b.x) - r.a.x) >= int64_t(r.b.y) - r.a.y ? 1 : 0;
    const int32_t eC = std::llabs(int64_t(r.c.x) - r.a.x) >= int64_t(r.c.y) - r.a.y ? 1 : 0;
    drawHaloSide(canvas, r.a, r.b, -(1 - eB), -eB);
    drawHaloSide(canvas, r.a, r.c, 1 - eC, -eC);
    drawHaloSide(canvas, r.b, r.d, -(1 - eC), eC);
    drawHaloSide(canvas, r.c, r.d, 1 - eB, eB);
    canvas.setPenPixel(pen);
    canvas.setLineWidth(lineWidth);
    canvas.setOutlineWidth(outlineWidth);
}

// Fill modes other than 0 and 4 draw nothing. Store is the format for plain writes, Blend the one
// for mixing colours on smooth edges.
template <typename Store, typename Blend>
void fillParallelogramIn(os::Canvas& canvas, const Point* corners)
{
    const uint32_t value = canvas.fillColour();
    if (canvas.fillMode() == 0) {
        SolidSpanWriter<Store> writer{canvas, value};
        fillParallelogramBody<Store, Blend>(canvas, corners, writer);
    } else if (canvas.fillMode() == 4) {
        ErasingSpanWriter<Store> writer{canvas, value};
        fillParallelogramBody<Store, Blend>(canvas, corners, writer);
    }
}

}  // namespace

}  // namespace gfx

namespace os {

void Canvas::fillParallelogram(const Point* corners, uint32_t colour)
{
    if (!corners || !m_bitmap.isDrawable())
        return;
    // Set before the dispatch because the code above reads the colour back from the canvas; it
    // stays set afterwards.
    m_fillColour = convertColour(colour);
    switch (format()) {
    case format32:
        return gfx::fillParallelogramIn<gfx::Format32, gfx::Format32>(*this, corners);
    case format565:
        return gfx::fillParallelogramIn<gfx::Format565, gfx::Format565>(*this, corners);
    case format555:
        // Plain writes only need the 16-bit pixel size, so 555 shares the 565 store, but blending
        // has to know where its channels lie.
        return gfx::fillParallelogramIn<gfx::Format565, gfx::Format555>(*this, corners);
    }
}

void Canvas::drawParallelogramHalo(const Point* corners, uint32_t colour)
{
    if (!corners || !m_bitmap.isDrawable())
        return;
    m_fillColour = convertColour(colour);
    if (format() == format32 || format() == format565 || format() == format555)
        gfx::drawParallelogramHaloBody(*this, corners);
}

}  // namespace os
