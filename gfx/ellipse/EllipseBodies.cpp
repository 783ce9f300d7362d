/*
 * Draws and fills ellipses and circles on a canvas in three pixel formats, plain or anti-aliased.
 * The entry points at the end pick the format and hand over to templates, which send equal sides
 * to an octant walk and other boxes to a quadrant stepper. Either walker yields one point or run
 * at a time, and the helpers mirror it around the centre and write it through the pen. An ellipse
 * is walked in a fixed order: the flat part by runs or single pixels, then stepRow until it
 * returns false, then stepAxis. Overlaps matter throughout, because an opaque write may repeat a
 * pixel while a coverage plot should not.
 */
#include "gfx/ellipse/EllipseBodies.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/ellipse/EllipseStepper.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/PixelWriters.h"

#include <type_traits>

namespace gfx {

namespace {

// The three pixel writes of the bodies for one format: opaque spans, clipped stores and
// coverage plots.
template <typename Format>
struct EllipsePen {
    os::Canvas& canvas;

    // The runs of the bodies are ordered; one given reversed is empty.
    void span(int32_t x1, int32_t x2, int32_t y, uint32_t value) const
    {
        // Interior callers pass left + 1 and right - 1, which cross on narrow rows: outline pixels
        // at 10 and 11 give the run 11 to 10, and nothing is drawn.
        if (x1 > x2)
            return;
        if constexpr (std::is_same_v<Format, Format32>)
            canvas.fillSpan32(x1, x2, y, value);
        else
            canvas.fillSpan16(x1, x2, y, value);
    }
    void store(int32_t x, int32_t y, uint32_t value) const
    {
        // A null pixel means this position may not be written, so it is skipped. The value is
        // cast, not converted, so it must already be in the canvas format.
        if (auto* pixel = writablePixel<Format>(canvas, x, y))
            *pixel = typename Format::Pixel(value);
    }
    void plot(int32_t x, int32_t y, uint32_t value, int32_t alpha) const
    {
        // Coverage wraps to its low eight bits here. The partner functions apply the same mask
        // before taking the complement, so a pixel and its partner still add up to 255.
        plotPixel<Format>(canvas, x, y, value, uint32_t(alpha) & 0xFF);
    }
};

// The quadrant plots of the anti-aliased ellipse paths.
template <typename Format>
void plotQuadrantImages(const EllipsePen<Format>& pen, const EllipseStepper& s, uint32_t value, int32_t c)
{
    pen.plot(s.left, s.top, value, c);
    pen.plot(s.right, s.bottom, value, c);
    // When the two columns or the two rows coincide, the first pair already covers both distinct
    // pixels, and a second pair would apply the coverage to them twice.
    if (s.left != s.right && s.top != s.bottom) {
        pen.plot(s.left, s.bottom, value, c);
        pen.plot(s.right, s.top, value, c);
    }
}

// One row towards the centre; the very first plot of a shape leaves out the second pair
// when the two centre columns coincide.
template <typename Format>
void plotVerticalPartners(const EllipsePen<Format>& pen, const EllipseStepper& s, uint32_t value, int32_t c,
                          bool firstPlot)
{
    // The inner neighbour takes the rest of the coverage, so the edge keeps a constant weight
    // across two pixels: c = 191 on the outer pixel leaves 64 for the inner one.
    int32_t inner = 255 - (c & 255);
    pen.plot(s.left, s.top + 1, value, inner);
    pen.plot(s.right, s.bottom - 1, value, inner);
    if (!firstPlot || s.left != s.right) {
        pen.plot(s.right, s.top + 1, value, inner);
        pen.plot(s.left, s.bottom - 1, value, inner);
    }
}

// One column towards the centre.
template <typename Format>
void plotHorizontalPartners(const EllipsePen<Format>& pen, const EllipseStepper& s, uint32_t value, int32_t c)
{
    int32_t inner = 255 - (c & 255);
    pen.plot(s.left + 1, s.top, value, inner);
    pen.plot(s.right - 1, s.bottom, value, inner);
    // On a single middle row the second pair would hit the same two pixels again.
    if (s.top != s.bottom) {
        pen.plot(s.right - 1, s.top, value, inner);
        pen.plot(s.left + 1, s.bottom, value, inner);
    }
}

// Writes the four mirrors without testing for coinciding rows or columns. The stores are opaque,
// so writing a pixel twice gives the same result, unlike the coverage plots.
template <typename Format>
void storeQuadrantImages(const EllipsePen<Format>& pen, const EllipseStepper& s, uint32_t value)
{
    pen.store(s.left, s.top, value);
    pen.store(s.right, s.top, value);
    pen.store(s.left, s.bottom, value);
    pen.store(s.right, s.bottom, value);
}

// Fills both mirrored rows strictly between their edge pixels, leaving those to the outline or to
// a coverage plot. If top and bottom are the same row it is filled twice, which is harmless for an
// opaque span.
template <typename Format>
void fillInterior(const EllipsePen<Format>& pen, const EllipseStepper& s, uint32_t value)
{
    pen.span(s.left + 1, s.right - 1, s.top, value);
    pen.span(s.left + 1, s.right - 1, s.bottom, value);
}

// The plain outline as runs: every point the stepper visits, mirrored. With an interior
// value the pixels strictly between the outline pixels of each row are filled too.
template <typename Format>
void plainEllipseOutline(const EllipsePen<Format>& pen, EllipseStepper& s, uint32_t value, const uint32_t* interior)
{
    // Run stepping needs one stepRun before the first run can be read, whereas the pixel-stepping
    // paths plot straight after init. The first run has no gap in the middle, so it is drawn
    // whole.
    s.stepRun();
    pen.span(s.left, s.right, s.top, value);
    pen.span(s.left, s.right, s.bottom, value);
    for (;;) {
        // These are the pixels just outside the previous run. If that run was 40 to 60 and the
        // next is 35 to 65, the new row gets outline at 35 to 39 and 61 to 65 and interior at 40
        // to 60.
        int32_t pl = s.left - 1, pr = s.right + 1;
        bool more = s.stepRun();
        // A call that did not advance (region 1 had already ended) draws nothing.
        if (s.left <= pl) {
            pen.span(s.left, pl, s.top, value);
            pen.span(pr, s.right, s.top, value);
            pen.span(s.left, pl, s.bottom, value);
            pen.span(pr, s.right, s.bottom, value);
            if (interior) {
                pen.span(pl + 1, pr - 1, s.top, *interior);
                pen.span(pl + 1, pr - 1, s.bottom, *interior);
            }
        }
        // Tested only after drawing, because the call that returns false may still have moved to a
        // last run.
        if (!more)
            break;
    }
    while (s.stepRow()) {
        storeQuadrantImages(pen, s, value);
        if (interior)
            fillInterior(pen, s, *interior);
    }
    while (s.stepAxis())
        storeQuadrantImages(pen, s, value);
}

// The rows of the plain fill, each from its outermost left to its outermost right pixel.
template <typename Sink>
void walkEllipseRows(EllipseStepper& s, Sink&& sink)
{
    while (s.stepRun()) {
        sink(s.left, s.right, s.top);
        sink(s.left, s.right, s.bottom);
    }
    // The stepRun that returned false leaves a row still to be emitted, so this loop emits before
    // it steps. Once stepRow has ended it is asked again on each pass before stepAxis, and has to
    // keep returning false.
    do {
        sink(s.left, s.right, s.top);
        sink(s.left, s.right, s.bottom);
    } while (s.stepRow() || s.stepAxis());
}

// The anti-aliased outline of the flat part: images and their row partners.
template <typename Format>
void smoothFlatOutline(const EllipsePen<Format>& pen, EllipseStepper& s, uint32_t value)
{
    // The stepper must be fresh from init, as its starting point is plotted before any step. Only
    // that plot passes true for firstPlot.
    int32_t c = s.coverage();
    plotQuadrantImages(pen, s, value, c);
    plotVerticalPartners(pen, s, value, c, true);
    while (s.stepPixel()) {
        c = s.coverage();
        plotQuadrantImages(pen, s, value, c);
        plotVerticalPartners(pen, s, value, c, false);
    }
}

// The circle's octant walk with its centres: the eight images of (x, y) are
// (cxL - x, cyT - y), (cxR + x, cyT - y), (cxL - x, cyB + y), (cxR + x, cyB + y) and the
// same with x and y exchanged.
struct CircleWalk {
    // x starts one column before the axis, so step() has to be called before a point is read.
    int32_t x = -1, y = 0;
    int32_t y0 = 0;
    int32_t cxL = 0, cxR = 0, cyT = 0, cyB = 0;
    MidpointCircleStepper stepper;

    CircleWalk(int32_t x0, int32_t top, int32_t d)
    {
        int32_t r = d / 2;
        y = r;
        y0 = top;
        cxL = x0 + r;
        // An odd d separates the centres by one pixel in both directions, and the shape covers d +
        // 1 pixels each way. With d = 4, r is 2, the centres coincide at x0 + 2 and the columns
        // run from x0 to x0 + 4; with d = 5 the centres are x0 + 2 and x0 + 3 and the last column
        // is x0 + 5.
        cxR = cxL + (d & 1);
        cyT = top + r;
        cyB = cyT + (d & 1);
        // The stepper moves this object's own x and y through pointers. A copied walk would keep
        // pointing at the original, which is why copying is deleted.
        stepper.x = &x;
        stepper.y = &y;
        stepper.d = -r;
        stepper.dxInc = -1;
        stepper.dyInc = -(d & ~1);
    }
    CircleWalk(const CircleWalk&) = delete;
    CircleWalk& operator=(const CircleWalk&) = delete;
    bool step() { return stepper.step(); }
    // About 127 - 64 (x² + y² - r²) / y: falls by 128 per pixel of radial distance outside.
    int32_t coverage() const
    {
        // Avoids a division by zero and returns the same value as a point lying exactly on the
        // circle.
        if (stepper.dyInc == 0)
            return 127;
        // Widened to 64 bits because the error term times 128 can exceed 32 bits on large circles.
        // For example, a difference of -10 with dyInc = -20 gives 64 + 63 = 127, and a difference
        // of 0 gives 63.
        return int32_t((int64_t(stepper.d - stepper.dxInc) * 128) / stepper.dyInc + 63);
    }
    // The two mirrors of a point on the vertical axis coincide when the centre columns do.
    bool onSharedAxis() const { return x == 0 && cxL == cxR; }
};

// Plots up to eight mirrors, each pixel once. The parity of d decides both cxL == cxR and cyT ==
// cyB, so the one shared-axis test also covers the exchanged images: at x = 0 with an even d only
// the top, bottom, left and right points remain. On the diagonal x == y the exchanged images are
// the same pixels and are left out.
template <typename Format>
void plotCircleImages(const EllipsePen<Format>& pen, const CircleWalk& w, uint32_t value, int32_t c)
{
    const int32_t x = w.x, y = w.y;
    pen.plot(w.cxL - x, w.cyT - y, value, c);
    pen.plot(w.cxR + x, w.cyB + y, value, c);
    if (!w.onSharedAxis()) {
        pen.plot(w.cxL - x, w.cyB + y, value, c);
        pen.plot(w.cxR + x, w.cyT - y, value, c);
    }
    if (y != x) {
        pen.plot(w.cxL - y, w.cyT - x, value, c);
        pen.plot(w.cxR + y, w.cyB + x, value, c);
        if (!w.onSharedAxis()) {
            pen.plot(w.cxL - y, w.cyB + x, value, c);
            pen.plot(w.cxR + y, w.cyT - x, value, c);
        }
    }
}

// Gives each image its inner neighbour, one row inwards for the flat octants and one column
// inwards for the steep ones. Points on the diagonal get no partner.
template <typename Format>
void plotCirclePartners(const EllipsePen<Format>& pen, const CircleWalk& w, uint32_t value, int32_t c)
{
    const int32_t x = w.x, y = w.y;
    if (x == y)
        return;
    int32_t inner = 255 - (c & 255);
    pen.plot(w.cxL - x, w.cyT - y + 1, value, inner);
    pen.plot(w.cxR + x, w.cyB + y - 1, value, inner);
    if (!w.onSharedAxis()) {
        pen.plot(w.cxL - x, w.cyB + y - 1, value, inner);
        pen.plot(w.cxR + x, w.cyT - y + 1, value, inner);
    }
    // When y is one more than x, both kinds of partner fall on the same pixel. For x = 3, y = 4
    // the row partner and the column partner are both (cxL - 3, cyT - 3), so the second is
    // dropped.
    if (y - x >= 2 || y - x <= -2) {
        pen.plot(w.cxL - y + 1, w.cyT - x, value, inner);
        pen.plot(w.cxR + y - 1, w.cyB + x, value, inner);
        if (!w.onSharedAxis()) {
            pen.plot(w.cxL - y + 1, w.cyB + x, value, inner);
            pen.plot(w.cxR + y - 1, w.cyT - x, value, inner);
        }
    }
}

// The steep octant's images of the plain bodies, each pixel once.
template <typename Format>
void storeSteepImages(const EllipsePen<Format>& pen, const CircleWalk& w, uint32_t value)
{
    const int32_t x = w.x, y = w.y;
    // On the diagonal these images are the flat octant's own pixels, which the callers draw
    // themselves.
    if (x == y)
        return;
    pen.store(w.cxL - y, w.cyT - x, value);
    pen.store(w.cxR + y, w.cyB + x, value);
    if (w.cyT - x != w.cyB + x && w.cxR + y != w.cxL - y) {
        pen.store(w.cxR + y, w.cyT - x, value);
        pen.store(w.cxL - y, w.cyB + x, value);
    }
}

// The interior spans of a step, strictly between the outline pixels of its rows.
template <typename Format>
void circleInterior(const EllipsePen<Format>& pen, CircleWalk& w, int32_t& lastRow, uint32_t value)
{
    const int32_t x = w.x, y = w.y;
    // A cap row is filled only when the walk first reaches it, while x is smallest and the gap
    // between its outline pixels is narrowest. The caller keeps lastRow between steps and starts
    // it at the shape's top row, which therefore gets no interior.
    if (w.cyT - y != lastRow) {
        lastRow = w.cyT - y;
        pen.span(w.cxL - x + 1, w.cxR + x - 1, w.cyT - y, value);
        pen.span(w.cxL - x + 1, w.cxR + x - 1, w.cyB + y, value);
    }
    // On the diagonal this row is the cap row handled above.
    if (x != y) {
        pen.span(w.cxL - y + 1, w.cxR + y - 1, w.cyT - x, value);
        if (w.cyB + x != w.cyT - x)
            pen.span(w.cxL - y + 1, w.cxR + y - 1, w.cyB + x, value);
    }
}

// Passes each row of the filled circle to the sink from edge to edge. A steep row is complete at
// every step, but a cap row widens while y stays the same, so it is held back until y changes.
template <typename Sink>
void walkCircleRows(CircleWalk& w, Sink&& sink)
{
    int32_t lastRow = w.y0;
    while (w.step()) {
        if (w.cyT - w.y != lastRow) {
            // The walk is already one step past the finished row, so its row is y + 1 and its
            // widest x is x - 1.
            sink(w.cxL - w.x + 1, w.cxR + w.x - 1, w.cyT - w.y - 1);
            sink(w.cxL - w.x + 1, w.cxR + w.x - 1, w.cyB + w.y + 1);
            lastRow = w.cyT - w.y;
        }
        if (w.x != w.y) {
            sink(w.cxL - w.y, w.cxR + w.y, w.cyT - w.x);
            if (w.cyB + w.x != w.cyT - w.x)
                sink(w.cxL - w.y, w.cxR + w.y, w.cyB + w.x);
        }
    }
    // The last cap row is still pending when the loop ends. This reads the point as left by the
    // step that returned false, so it depends on where the stepper stops.
    sink(w.cxL - w.x + 1, w.cxR + w.x - 1, w.cyT - w.y - 1);
    sink(w.cxL - w.x + 1, w.cxR + w.x - 1, w.cyB + w.y + 1);
}

// Draws a circle's outline. The smooth form plots each point with its partners; the plain form
// gathers the cap rows into spans and stores the steep pixels singly.
template <typename Format>
void drawCircleBodyOf(os::Canvas& canvas, int32_t x0, int32_t y0, int32_t d, uint32_t value, bool smooth)
{
    EllipsePen<Format> pen{canvas};
    CircleWalk w(x0, y0, d);
    if (smooth) {
        while (w.step()) {
            int32_t c = w.coverage();
            plotCircleImages(pen, w, value, c);
            plotCirclePartners(pen, w, value, c);
        }
        return;
    }
    // The top row is split between cxL and cxL + 1, so its two halves join without a gap or an
    // overlap.
    int32_t lastRow = y0, leftEnd = w.cxL, rightStart = w.cxL + 1;
    auto finishRow = [&] {
        pen.span(w.cxL - w.x + 1, leftEnd, w.cyT - w.y - 1, value);
        pen.span(rightStart, w.cxR + w.x - 1, w.cyT - w.y - 1, value);
        pen.span(w.cxL - w.x + 1, leftEnd, w.cyB + w.y + 1, value);
        pen.span(rightStart, w.cxR + w.x - 1, w.cyB + w.y + 1, value);
    };
    while (w.step()) {
        if (w.cyT - w.y != lastRow) {
            lastRow = w.cyT - w.y;
            // The finished row must be drawn before its inner limits are replaced. If it began at
            // x = 3 and the next begins at x = 6, it gets cxL - 5 to cxL - 3 on the left and cxR +
            // 3 to cxR + 5 on the right.
            finishRow();
            leftEnd = w.cxL - w.x;
            rightStart = w.cxR + w.x;
        }
        storeSteepImages(pen, w, value);
    }
    finishRow();
}

// Fills a circle, with an outline if the style has one. Each combination of smoothing and width
// has its own path, chosen so that opaque fills never cover coverage plots made earlier.
template <typename Format>
void fillCircleBodyOf(os::Canvas& canvas, int32_t x0, int32_t y0, int32_t d, const EllipseStyle& style)
{
    // A wide outline is a full disc in the outline colour with a smaller disc in the fill colour
    // on top. Both calls pass width 0, so the recursion is one level deep. With d = 20 and width 3
    // the inner disc has d = 14 and starts 3 pixels in; if less than 2 is left, the shape stays
    // entirely in the outline colour.
    if (uint32_t(style.outlineWidth) > 1) {
        EllipseStyle ring{style.outline, style.outline, 0, style.smooth};
        fillCircleBodyOf<Format>(canvas, x0, y0, d, ring);
        // Computed in 64 bits so that a very wide outline cannot overflow before the box is
        // checked.
        int64_t inner = int64_t(d) - 2 * int64_t(style.outlineWidth);
        int64_t ix = int64_t(x0) + style.outlineWidth, iy = int64_t(y0) + style.outlineWidth;
        if (inner >= 2 && ellipseBoxFits(ix, iy, inner, inner))
            fillCircleBodyOf<Format>(canvas, int32_t(ix), int32_t(iy), int32_t(inner),
                                     EllipseStyle{style.fill, style.outline, 0, style.smooth});
        return;
    }
    EllipsePen<Format> pen{canvas};
    if (!style.smooth && style.outlineWidth == 0) {
        CircleWalk w(x0, y0, d);
        walkCircleRows(w, [&](int32_t x1, int32_t x2, int32_t y) { pen.span(x1, x2, y, style.fill); });
        return;
    }
    if (!style.smooth) {
        CircleWalk w(x0, y0, d);
        int32_t lastRow = y0;
        while (w.step()) {
            const int32_t x = w.x, y = w.y;
            pen.store(w.cxL - x, w.cyT - y, style.outline);
            pen.store(w.cxR + x, w.cyB + y, style.outline);
            // With a shared centre column at x = 0 the first pair already covers both points.
            if (w.cxL - x != w.cxR + x) {
                pen.store(w.cxR + x, w.cyT - y, style.outline);
                pen.store(w.cxL - x, w.cyB + y, style.outline);
            }
            storeSteepImages(pen, w, style.outline);
            circleInterior(pen, w, lastRow, style.fill);
        }
        return;
    }
    if (style.outlineWidth == 0) {
        CircleWalk w(x0, y0, d);
        int32_t lastRow = y0;
        // No partners are plotted here: the pixels they would touch lie in the interior, which is
        // filled with the same colour at full strength.
        while (w.step()) {
            circleInterior(pen, w, lastRow, style.fill);
            plotCircleImages(pen, w, style.fill, w.coverage());
        }
        return;
    }
    {
        // The interior needs a complete walk of its own. Partners reach one row inwards, so in a
        // single walk the fill of the next row would overwrite the ones just plotted.
        CircleWalk w(x0, y0, d);
        int32_t lastRow = y0;
        while (w.step())
            circleInterior(pen, w, lastRow, style.fill);
    }
    CircleWalk w(x0, y0, d);
    while (w.step()) {
        int32_t c = w.coverage();
        plotCircleImages(pen, w, style.outline, c);
        plotCirclePartners(pen, w, style.outline, c);
    }
}

// Draws an ellipse's outline, with equal sides going to the circle walk. In the smooth form the
// flat part shares coverage between rows and the steep part between columns, because those are the
// directions in which the edge crosses pixels.
template <typename Format>
void drawEllipseBodyOf(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value, bool smooth)
{
    if (w == h)
        return drawCircleBodyOf<Format>(canvas, x, y, w, value, smooth);
    EllipsePen<Format> pen{canvas};
    EllipseStepper s;
    s.init(x, y, w, h);
    if (!smooth)
        return plainEllipseOutline(pen, s, value, nullptr);
    smoothFlatOutline(pen, s, value);
    while (s.stepRow()) {
        int32_t c = s.coverage();
        plotQuadrantImages(pen, s, value, c);
        plotHorizontalPartners(pen, s, value, c);
    }
    while (s.stepAxis())
        plotQuadrantImages(pen, s, value, s.coverage());
}

// Fills an ellipse, with an outline if the style has one. A width above 1 becomes two nested fills
// of width 0, as for circles, and the inner one is skipped when either side has shrunk below 2.
template <typename Format>
void fillEllipseBodyOf(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const EllipseStyle& style)
{
    if (w == h)
        return fillCircleBodyOf<Format>(canvas, x, y, w, style);
    if (uint32_t(style.outlineWidth) > 1) {
        fillEllipseBodyOf<Format>(canvas, x, y, w, h, EllipseStyle{style.outline, style.outline, 0, style.smooth});
        int64_t ow = style.outlineWidth;
        int64_t w2 = w - 2 * ow, h2 = h - 2 * ow;
        if (w2 > 1 && h2 > 1 && ellipseBoxFits(x + ow, y + ow, w2, h2))
            fillEllipseBodyOf<Format>(canvas, int32_t(x + ow), int32_t(y + ow), int32_t(w2), int32_t(h2),
                                      EllipseStyle{style.fill, style.outline, 0, style.smooth});
        return;
    }
    EllipsePen<Format> pen{canvas};
    EllipseStepper s;
    s.init(x, y, w, h);
    if (!style.smooth) {
        if (style.outlineWidth == 1)
            return plainEllipseOutline(pen, s, style.outline, &style.fill);
        walkEllipseRows(s, [&](int32_t x1, int32_t x2, int32_t row) { pen.span(x1, x2, row, style.fill); });
        return;
    }
    if (style.outlineWidth == 0) {
        int32_t lastTop = y;
        for (;;) {
            plotQuadrantImages(pen, s, style.fill, s.coverage());
            if (!s.stepPixel())
                break;
            // The interior is laid once per row, at the first point reached there. The top row is
            // made up of edge plots alone, so lastTop starts at y.
            if (s.top != lastTop) {
                fillInterior(pen, s, style.fill);
                lastTop = s.top;
            }
        }
        while (s.stepRow()) {
            int32_t c = s.coverage();
            fillInterior(pen, s, style.fill);
            plotQuadrantImages(pen, s, style.fill, c);
        }
        while (s.stepAxis())
            plotQuadrantImages(pen, s, style.fill, s.coverage());
        return;
    }
    // Outline width 1, anti-aliased: the flat part's interior first, then its outline,
    // then the steep part row by row, each row's fill before the outline over it.
    int32_t lastTop = y;
    while (s.stepPixel()) {
        if (s.top != lastTop) {
            fillInterior(pen, s, style.fill);
            lastTop = s.top;
        }
    }
    // Restarted because the fill pass has used up the flat part. The partners plotted next reach
    // into the row below, so the whole flat interior has to be in place first.
    s.init(x, y, w, h);
    smoothFlatOutline(pen, s, style.outline);
    int32_t c = s.coverage();
    plotQuadrantImages(pen, s, style.outline, c);
    plotHorizontalPartners(pen, s, style.outline, c);
    s.stepRow();
    // Here the partners lie in the same row as their edge pixels, so filling each row just before
    // its outline is enough.
    do {
        c = s.coverage();
        fillInterior(pen, s, style.fill);
        plotQuadrantImages(pen, s, style.outline, c);
        plotHorizontalPartners(pen, s, style.outline, c);
    } while (s.stepRow());
    while (s.stepAxis())
        plotQuadrantImages(pen, s, style.outline, s.coverage());
}

// Uses the same row walkers as the plain fill, so a gradient shape covers exactly the pixels of a
// plain shape without outline.
void gradientRows(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto sink = [&](int32_t x1, int32_t x2, int32_t row) { canvas.fillGradientSpan(x1, x2, row); };
    if (w == h) {
        CircleWalk walk(x, y, w);
        walkCircleRows(walk, sink);
        return;
    }
    EllipseStepper s;
    s.init(x, y, w, h);
    walkEllipseRows(s, sink);
}

}

// Takes 64-bit values so the sums are formed without 32-bit wrapping. The far edge must stay below
// INT32_MAX because x + w is itself a drawn column and the run code also computes right + 1: x =
// 2147483640 passes with w = 6 and fails with w = 7.
bool ellipseBoxFits(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return w >= 2 && h >= 2 && w <= maxEllipseSide && h <= maxEllipseSide && x >= INT32_MIN && y >= INT32_MIN &&
           x + w < INT32_MAX && y + h < INT32_MAX;
}

// The box is used as given, so the caller must make sure that it fits. The pen value must already
// be in the canvas's pixel format, and a format not listed here draws nothing.
void drawEllipseBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pen, bool smooth)
{
    switch (canvas.format()) {
    case os::format32:
        return drawEllipseBodyOf<Format32>(canvas, x, y, w, h, pen, smooth);
    case os::format565:
        return drawEllipseBodyOf<Format565>(canvas, x, y, w, h, pen, smooth);
    case os::format555:
        return drawEllipseBodyOf<Format555>(canvas, x, y, w, h, pen, smooth);
    }
}

// Both colours in the style must already be in the canvas's pixel format.
void fillEllipseBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, const EllipseStyle& style)
{
    switch (canvas.format()) {
    case os::format32:
        return fillEllipseBodyOf<Format32>(canvas, x, y, w, h, style);
    case os::format565:
        return fillEllipseBodyOf<Format565>(canvas, x, y, w, h, style);
    case os::format555:
        return fillEllipseBodyOf<Format555>(canvas, x, y, w, h, style);
    }
}

// Gives the same pixels as drawEllipseBody with both sides equal to d.
void drawCircleBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t d, uint32_t pen, bool smooth)
{
    switch (canvas.format()) {
    case os::format32:
        return drawCircleBodyOf<Format32>(canvas, x, y, d, pen, smooth);
    case os::format565:
        return drawCircleBodyOf<Format565>(canvas, x, y, d, pen, smooth);
    case os::format555:
        return drawCircleBodyOf<Format555>(canvas, x, y, d, pen, smooth);
    }
}

void fillCircleBody(os::Canvas& canvas, int32_t x, int32_t y, int32_t d, const EllipseStyle& style)
{
    switch (canvas.format()) {
    case os::format32:
        return fillCircleBodyOf<Format32>(canvas, x, y, d, style);
    case os::format565:
        return fillCircleBodyOf<Format565>(canvas, x, y, d, style);
    case os::format555:
        return fillCircleBodyOf<Format555>(canvas, x, y, d, style);
    }
}

// No colour is passed, as the canvas supplies the gradient for each span. The format test keeps to
// the three formats the other bodies support.
void fillEllipseGradientRows(os::Canvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (canvas.format() == os::format32 || canvas.format() == os::format565 || canvas.format() == os::format555)
        gradientRows(canvas, x, y, w, h);
}

}
