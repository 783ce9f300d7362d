#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Rect.h"
#include "gfx/shapes/LineProfile.h"

#include <algorithm>
#include <cstdint>

namespace gfx {

// Sets the coverage stepper up for the line the Bresenham stepper walks (x is the caller's
// x coordinate the stepper was started over): the across step runs along the minor axis,
// signed so that moving by (acrossX, acrossY) increases the distance.
inline void startCoverageWalk(EdgeCoverageStepper& band, const BresenhamStepper& stepper, const int32_t* x)
{
    const bool xMajor = stepper.major == x;
    const int32_t minor = stepper.incStraight / 2;
    // The extent of the line itself; an edge extension lengthens the walk, not the slope.
    const int32_t major = int32_t((int64_t(stepper.incStraight) - stepper.incDiagonal) / 2);
    if (xMajor)
        band.init(0, stepper.minorStep, major, minor);
    else
        band.init(stepper.minorStep, 0, major, minor);
    if ((xMajor && stepper.majorStep == stepper.minorStep) || (!xMajor && stepper.majorStep != stepper.minorStep)) {
        band.straightStep = -band.straightStep;
        band.diagonalStep = -band.diagonalStep;
        band.acrossX = -band.acrossX;
        band.acrossY = -band.acrossY;
    }
}

// The pixels across the line on both sides of (x, y) while their distance stays below the
// cutoff. plot(x, y, coverage).
template <typename Plot>
inline void plotCoverageSides(EdgeCoverageStepper& band, int32_t x, int32_t y, int32_t d, Plot& plot)
{
    int32_t px = x, py = y;
    for (int32_t e = -d + band.acrossStep; e < band.cutoff; e += band.acrossStep) {
        px += band.acrossX;
        py += band.acrossY;
        band.acrossDistance = e;
        plot(px, py, band.coverage(e));
    }
    px = x, py = y;
    for (int32_t e = d + band.acrossStep; e < band.cutoff; e += band.acrossStep) {
        px -= band.acrossX;
        py -= band.acrossY;
        band.acrossDistance = e;
        plot(px, py, band.coverage(e));
    }
}

// Adds the canvas's pending edge extension to the walk and clears it. Beyond the bitmap's
// width plus height past the end a line cannot come back into it, so longer extensions
// stop there.
inline void takeEdgeExtension(os::Canvas& canvas, BresenhamStepper& stepper)
{
    int32_t& extension = canvas.edgeExtension();
    if (extension == 0)
        return;
    const int64_t limit = int64_t(stepper.count) + canvas.width() + canvas.height();
    stepper.count = int32_t(std::clamp<int64_t>(int64_t(stepper.count) + extension, 0, limit));
    extension = 0;
}

// The centre pixel at distance d, then its sides.
template <typename Plot>
inline void plotCoverageBand(EdgeCoverageStepper& band, int32_t x, int32_t y, int32_t d, Plot& plot)
{
    plot(x, y, band.coverage(d));
    plotCoverageSides(band, x, y, d, plot);
}

// plotCoverageBand for a plot that clips, visiting only the pixels inside the clip: a band
// as wide as the widest profile costs no more than one across the clip. The band runs along
// the minor axis, so on each side the pixels inside form one run of its steps.
template <typename Plot>
inline void plotCoverageBandInClip(const Rect& clip, const EdgeCoverageStepper& band, int32_t x, int32_t y,
                                   int32_t d, Plot& plot)
{
    plot(x, y, band.coverage(d));
    const bool downY = band.acrossX == 0;
    const int64_t step = band.acrossStep;
    // The band keeps the other coordinate: beside the clip, none of it lies inside.
    if (step <= 0 || (downY ? x < clip.minX || x >= clip.maxX : y < clip.minY || y >= clip.maxY))
        return;
    const int64_t c = downY ? y : x, low = downY ? clip.minY : clip.minX, high = downY ? clip.maxY : clip.maxX;
    const int32_t across = downY ? band.acrossY : band.acrossX;
    const int64_t cutoff = band.cutoff;
    // Steps k = 1, 2, ... toward sign x across while the distance e + k x step stays below
    // the cutoff, cut to those that land in [low, high). The distance grows with k, so the
    // walk stops at the first step that reaches the cutoff (a division per side would cost
    // more than the few steps a band has).
    auto side = [&](int32_t sign, int64_t e) {
        const int64_t s = int64_t(sign) * across;
        const int64_t first = std::max<int64_t>(1, s > 0 ? low - c : c - high + 1);
        const int64_t last = s > 0 ? high - 1 - c : c - low;
        for (int64_t k = first; k <= last; ++k) {
            const int64_t distance = e + k * step;
            if (distance >= cutoff)
                break;
            const int32_t m = int32_t(c + s * k);
            plot(downY ? x : m, downY ? m : y, band.coverage(int32_t(distance)));
        }
    };
    side(1, -int64_t(d));
    side(-1, int64_t(d));
}

}  // namespace gfx
