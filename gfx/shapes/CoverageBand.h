#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Rect.h"
#include "gfx/shapes/LineProfile.h"
#include "gfx/shapes/PixelRegion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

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

// Whether a plot paints inside the region it keeps (a coverage plot with a region form:
// Plot::Fast::blendAt, plot.region and plot.value).
template <typename Plot>
constexpr bool blendsInRegion()
{
    using P = std::remove_cvref_t<Plot>;
    if constexpr (requires { P::blendsInRegion; })
        return P::blendsInRegion;
    else
        return false;
}

// Whether every pixel the two walks across the line from (x, y), at centre distance d, can
// visit lies inside bounds, (x, y) included. A walk takes step k only while -+d + k x step
// stays below the cutoff, so k x step < cutoff + |d|; the walks move one pixel a step along
// one axis.
[[gnu::always_inline]] inline bool acrossInBounds(const Rect& bounds, const EdgeCoverageStepper& band, int32_t x,
                                                  int32_t y, int32_t d)
{
    const int64_t step = band.acrossStep;
    const bool downY = band.acrossX == 0 && (band.acrossY == 1 || band.acrossY == -1);
    const bool downX = band.acrossY == 0 && (band.acrossX == 1 || band.acrossX == -1);
    if (step <= 0 || !(downY || downX) || !Rect::containsHalfOpen(bounds, x, y))
        return false;
    const int64_t reach = int64_t(band.cutoff) + std::llabs(int64_t(d));
    const int64_t c = downY ? y : x, low = downY ? bounds.minY : bounds.minX, high = downY ? bounds.maxY : bounds.maxX;
    return (high - c) * step >= reach && (c - low + 1) * step >= reach;
}

// One walk across the line inside the plot's region from the pixel at (x, y), address pixel
// and mask bit index bit, moving by (sx, sy): step k at distance e + k x step while that
// stays below the cutoff, each distance kept in *across when that is given. The caller has
// checked the walk with acrossInBounds.
template <typename Plot>
[[gnu::always_inline]] inline void blendAcrossInRegion(const EdgeCoverageStepper& band, int32_t* across, int32_t x,
                                                       int32_t y, int64_t e, int32_t sx, int32_t sy, const Plot& plot)
{
    using Fast = typename std::remove_cvref_t<Plot>::Fast;
    using Pixel = typename Fast::Pixel;
    const PixelRegion& r = plot.region;
    const int64_t pixelStep = int64_t(sy) * r.stride + int64_t(sx) * int64_t(sizeof(Pixel));
    const uint32_t bitStep = uint32_t(int64_t(sy) * r.maskWidth + sx);
    auto* pixel = reinterpret_cast<uint8_t*>(r.pixel<Pixel>(x, y));
    uint32_t bit = r.bitIndex(x, y);
    // The profile and the value taken once: the pixel stores could alias them.
    const int64_t cutoff = band.cutoff, step = band.acrossStep;
    const LineProfile& profile = *band.profile;
    const uint32_t* const table = profile.table.data();
    const uint32_t count = profile.count, value = plot.value;
    const int32_t shift = profile.shift < 31 ? profile.shift : 31;
    for (e += step; e < cutoff; e += step) {
        pixel += pixelStep;
        bit += bitStep;
        x += sx;
        y += sy;
        if (across)
            *across = int32_t(e);
        // band.coverage(e)
        const uint32_t i = uint32_t(std::llabs(int64_t(int32_t(e))) >> shift);
        Fast::blendAt(r, reinterpret_cast<Pixel*>(pixel), bit, x, y, value, i < count ? table[i] & 0xFF : 0u);
    }
}

// The pixels across the line on both sides of (x, y) while their distance stays below the
// cutoff. plot(x, y, coverage).
template <typename Plot>
inline void plotCoverageSides(EdgeCoverageStepper& band, int32_t x, int32_t y, int32_t d, Plot& plot)
{
    if constexpr (blendsInRegion<Plot>()) {
        // Both walks inside the region: painted without a test a pixel.
        if (acrossInBounds(plot.region.bounds, band, x, y, d)) {
            blendAcrossInRegion(band, &band.acrossDistance, x, y, -int64_t(d), band.acrossX, band.acrossY, plot);
            blendAcrossInRegion(band, &band.acrossDistance, x, y, int64_t(d), -band.acrossX, -band.acrossY, plot);
            return;
        }
    }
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
    if constexpr (blendsInRegion<Plot>()) {
        // The region lies inside the clip: a band wholly inside it is not cut.
        if (acrossInBounds(plot.region.bounds, band, x, y, d)) {
            blendAcrossInRegion(band, nullptr, x, y, -int64_t(d), band.acrossX, band.acrossY, plot);
            blendAcrossInRegion(band, nullptr, x, y, int64_t(d), -band.acrossX, -band.acrossY, plot);
            return;
        }
    }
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
