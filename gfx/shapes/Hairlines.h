#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/CoverageBand.h"
#include "gfx/shapes/LineProfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace gfx {

// The 1-pixel segment bodies. Each steps the Bresenham line from p1 to p2 and hands its
// pixels to plotters: plot(x, y) for the plain bodies, plot(x, y, coverage) for the smooth
// ones. The plotters clip; the bodies only keep their walks across the line inside the
// clip where a run could be long (outline widths).

// Every pixel of the line, both ends included; a point draws its one pixel.
template <typename Plot>
void drawThinSegment(Point p1, Point p2, Plot&& plot)
{
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    do
        plot(x, y);
    while (stepper.step());
}

// The pen pixel of every position with outlineWidth outline pixels on each side along
// the minor axis (up and down for x-major lines, left and right for y-major ones).
template <typename PenPlot, typename OutlinePlot>
void drawOutlinedHairline(const os::Canvas& canvas, Point p1, Point p2, PenPlot&& pen, OutlinePlot&& outline)
{
    const int32_t ow = std::max(canvas.outlineWidth(), 0);
    const Rect& clip = canvas.clipRect();
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    const bool xMajor = stepper.major == &x;
    const int64_t low = xMajor ? clip.minY : clip.minX, high = xMajor ? clip.maxY : clip.maxX;
    do {
        pen(x, y);
        const int64_t c = *stepper.minor;
        // Minor coordinates c - ow .. c - 1, then c + 1 .. c + ow, each run cut to the clip.
        const int64_t belowFirst = std::max(c - ow, low), belowLast = std::min(c - 1, high - 1);
        for (int64_t m = belowLast; m >= belowFirst; --m)
            xMajor ? outline(x, int32_t(m)) : outline(int32_t(m), y);
        const int64_t aboveFirst = std::max(c + 1, low), aboveLast = std::min(c + ow, high - 1);
        for (int64_t m = aboveFirst; m <= aboveLast; ++m)
            xMajor ? outline(x, int32_t(m)) : outline(int32_t(m), y);
    } while (stepper.step());
}

// Sets up the walk of a smooth body: the stepper over (x, y) from p1, the profile of the
// width, and the pending edge extension taken into the walk. False for a point or when
// no profile could be had (memory short); the body then draws the plain line at full
// coverage.
inline bool startSmoothHairline(os::Canvas& canvas, Point p1, Point p2, uint32_t profileWidth, int32_t& x,
                                int32_t& y, BresenhamStepper& stepper, EdgeCoverageStepper& band)
{
    x = p1.x, y = p1.y;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    if (p1 == p2)
        return false;
    LineProfileCache::get(band, profileWidth, canvas.lineProfileParam());
    if (!band.profile)
        return false;  // the caller draws the line plainly
    startCoverageWalk(band, stepper, &x);
    takeEdgeExtension(canvas, stepper);
    return true;
}

// The walk of drawSmoothHairline over (x, y), started at p1, for a line whose positions and
// bands all lie inside the plot's region: the bands of positions whose distance keeps them
// within the reach checked here are painted without a test a pixel, the others as the
// general walk paints them. (cx, cy) ends at the last position, which the caller paints.
// False, with nothing walked, for any other line.
template <typename Plot>
[[gnu::always_inline]] inline bool walkSmoothHairlineInRegion(Point p1, Point p2, int32_t& x, int32_t& y,
                                                               BresenhamStepper& stepper, EdgeCoverageStepper& band,
                                                               int32_t& cx, int32_t& cy, Plot& plot)
{
    using Fast = typename std::remove_cvref_t<Plot>::Fast;
    const PixelRegion& r = plot.region;
    const int64_t step = band.acrossStep;
    // An edge extension lengthens the walk past p2.
    const int64_t length = std::max(std::llabs(int64_t(p2.x) - p1.x), std::llabs(int64_t(p2.y) - p1.y));
    if (step <= 0 || stepper.count != length || x != p1.x || y != p1.y)
        return false;
    // Bands whose centre distance is at most twice the step reach at most this far.
    const int64_t limit = 2 * step;
    const int64_t reach = (int64_t(band.cutoff) + limit) / step + 1;
    if (int64_t(std::min(p1.x, p2.x)) - reach < r.bounds.minX || int64_t(std::max(p1.x, p2.x)) + reach >= r.bounds.maxX ||
        int64_t(std::min(p1.y, p2.y)) - reach < r.bounds.minY || int64_t(std::max(p1.y, p2.y)) + reach >= r.bounds.maxY)
        return false;
    while (stepper.step()) {
        const int32_t d = band.distance;
        Fast::blend(r, cx, cy, plot.value, band.coverage(d));
        if (std::llabs(int64_t(d)) <= limit) {
            blendAcrossInRegion(band, &band.acrossDistance, cx, cy, -int64_t(d), band.acrossX, band.acrossY, plot);
            blendAcrossInRegion(band, &band.acrossDistance, cx, cy, int64_t(d), -band.acrossX, -band.acrossY, plot);
        } else {
            plotCoverageSides(band, cx, cy, d, plot);
        }
        const bool minorMoved = *stepper.minor != (stepper.major == &x ? cy : cx);
        band.distance += minorMoved ? band.diagonalStep : band.straightStep;
        cx = x, cy = y;
    }
    return true;
}

// The line with its coverage band (profile width 2 when the canvas line width is not 0,
// else 1). Every position is drawn with the distance it had before its step; the last
// gets its centre pixel, and its band only when the line width is not 0.
template <typename Plot>
void drawSmoothHairline(os::Canvas& canvas, Point p1, Point p2, Plot&& plot)
{
    int32_t x, y;
    BresenhamStepper stepper;
    EdgeCoverageStepper band;
    if (!startSmoothHairline(canvas, p1, p2, canvas.lineWidth() != 0 ? 2 : 1, x, y, stepper, band)) {
        if (!(p1 == p2))
            drawThinSegment(p1, p2, [&](int32_t px, int32_t py) { plot(px, py, 255u); });
        return;
    }
    int32_t cx = x, cy = y;
    bool walked = false;
    if constexpr (blendsInRegion<Plot>())
        walked = walkSmoothHairlineInRegion(p1, p2, x, y, stepper, band, cx, cy, plot);
    while (!walked && stepper.step()) {
        plotCoverageBand(band, cx, cy, band.distance, plot);
        const bool minorMoved = *stepper.minor != (stepper.major == &x ? cy : cx);
        band.distance += minorMoved ? band.diagonalStep : band.straightStep;
        cx = x, cy = y;
    }
    plot(cx, cy, band.coverage(band.distance));
    if (canvas.lineWidth() != 0)
        plotCoverageSides(band, cx, cy, band.distance, plot);
}

// Past the step of a diagonal brush at the end of the line, the outline band continues
// round the brush's corner. Only with the brush of the thick polyline being drawn (the
// polyline flag is set and the brush's corner markers lie inside it).
template <typename OutlinePlot>
void continuePastBrushCorner(const os::Canvas& canvas, const BresenhamStepper& stepper, bool xMajor,
                             const EdgeCoverageStepper& band, int32_t px, int32_t py, OutlinePlot& outline)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    const int32_t first = canvas.brushStepFirst(), last = canvas.brushStepLast(), n = int32_t(brush.size());
    if (!canvas.softEdges() || first < 1 || first >= n || last < 0 || last >= n || band.acrossStep <= 0)
        return;
    const int64_t d = int64_t(band.distance) + (stepper.error < 0 ? band.straightStep : band.diagonalStep);
    const bool positive = xMajor == (stepper.majorStep == stepper.minorStep);
    const Point corner = positive ? brush[uint32_t(last)] : brush[uint32_t(first)];
    const Point end = positive ? brush[uint32_t(n - 1)] : brush[0];
    const int64_t gap = xMajor ? std::llabs(int64_t(end.y) - corner.y) : std::llabs(int64_t(end.x) - corner.x);
    const int32_t sx = positive ? band.acrossX : -band.acrossX, sy = positive ? band.acrossY : -band.acrossY;
    int32_t x = px + corner.x, y = py + corner.y;
    for (int64_t e = (gap + 1) * band.acrossStep + (positive ? -d : d); e < band.cutoff; e += band.acrossStep) {
        outline(x, y, band.coverage(int32_t(std::max<int64_t>(e, INT32_MIN + 1))));
        x += sx;
        y += sy;
    }
}

// The pen's centre pixel, then the outline band twice over (centre and both sides), at
// every position including the last; the profile is that of the outline width (1 below 2).
// The plots clip, so the bands are walked only inside the clip.
template <typename PenPlot, typename OutlinePlot>
void drawSmoothOutlinedHairline(os::Canvas& canvas, Point p1, Point p2, PenPlot&& pen, OutlinePlot&& outline)
{
    int32_t x, y;
    BresenhamStepper stepper;
    EdgeCoverageStepper band;
    const int32_t ow = canvas.outlineWidth();
    if (!startSmoothHairline(canvas, p1, p2, ow >= 2 ? uint32_t(ow) : 1u, x, y, stepper, band)) {
        if (!(p1 == p2))
            drawThinSegment(p1, p2, [&](int32_t px, int32_t py) { pen(px, py, 255u); });
        return;
    }
    const Rect& clip = canvas.clipRect();
    auto position = [&](int32_t cx, int32_t cy) {
        const uint32_t centre = band.coverage(band.distance);
        pen(cx, cy, centre);
        for (int pass = 0; pass < 2; ++pass)
            plotCoverageBandInClip(clip, band, cx, cy, band.distance, outline);
    };
    int32_t cx = x, cy = y;
    while (stepper.step()) {
        position(cx, cy);
        const bool minorMoved = *stepper.minor != (stepper.major == &x ? cy : cx);
        band.distance += minorMoved ? band.diagonalStep : band.straightStep;
        cx = x, cy = y;
    }
    position(cx, cy);
    continuePastBrushCorner(canvas, stepper, stepper.major == &x, band, cx, cy, outline);
}

}  // namespace gfx
