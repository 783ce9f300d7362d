#pragma once

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/convex/RowFills.h"
#include "gfx/convex/ScanTable.h"

#include <algorithm>
#include <cstdint>

namespace gfx {

// What a fringe run does per pixel of coverage a:
// oneColour: blends the colour with a (255 still mixes in 1/256 of the destination);
// twoColour: stores the base colour, then blends the colour over it;
// masked forms: skip pixels whose bit in the first coverage mask is set; the masked
// two-colour run and the one- and two-pixel masked one-colour runs store at 255 and leave
// the pixel at 0.
enum class FringeKind { oneColour, twoColour, maskedOneColour, maskedTwoColour };

struct FringeTarget {
    os::Canvas* canvas = nullptr;
    int32_t y = 0;
    uint8_t* row = nullptr;
    uint32_t colour = 0;     // converted fill or edge colour
    uint32_t baseColour = 0; // converted colour under a two-colour run
};

inline int32_t clampCoverage(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, 0, 255));
}

// A coverage pixel: 0 leaves the pixel, 255 stores the colour, other values blend it.
template<class Format>
inline void storeCoverage(typename Format::Pixel* pixel, uint32_t colour, uint32_t a)
{
    if (a == 255)
        *pixel = typename Format::Pixel(colour);
    else if (a != 0)
        blendPixel<Format>(pixel, colour, a);
}

// The coverage pixel at (x, y) without a clip test (callers test the clip columns); the
// unmarked forms first skip a pixel whose bit in the first coverage mask is set.
template<class Format>
inline void plotCoverageUnclipped(os::Canvas& canvas, int32_t x, int32_t y, uint32_t colour, uint32_t a)
{
    storeCoverage<Format>(reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y)) + x, colour, a);
}
template<class Format>
inline void plotCoverageUnmarked(os::Canvas& canvas, int32_t x, int32_t y, uint32_t colour, uint32_t a)
{
    if (!canvas.coverageMask1().isSet(x, y))
        plotCoverageUnclipped<Format>(canvas, x, y, colour, a);
}
inline void plotCoverageUnclipped32(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotCoverageUnclipped<Format32>(c, x, y, v, a); }
inline void plotCoverageUnclipped565(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotCoverageUnclipped<Format565>(c, x, y, v, a); }
inline void plotCoverageUnclipped555(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotCoverageUnclipped<Format555>(c, x, y, v, a); }
inline void plotCoverageUnmarked32(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotCoverageUnmarked<Format32>(c, x, y, v, a); }
inline void plotCoverageUnmarked565(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotCoverageUnmarked<Format565>(c, x, y, v, a); }
inline void plotCoverageUnmarked555(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotCoverageUnmarked<Format555>(c, x, y, v, a); }

template<class Format, FringeKind kind>
inline void fringePixel(const FringeTarget& target, int32_t x, int32_t a, bool shortRun)
{
    using Pixel = typename Format::Pixel;
    Pixel* pixel = reinterpret_cast<Pixel*>(target.row) + x;
    constexpr bool masked = kind == FringeKind::maskedOneColour || kind == FringeKind::maskedTwoColour;
    if constexpr (masked) {
        if (target.canvas->coverageMask1().isSet(x, target.y))
            return;
    }
    if constexpr (kind == FringeKind::oneColour) {
        blendPixel<Format>(pixel, target.colour, uint32_t(a));
    } else if constexpr (kind == FringeKind::twoColour) {
        *pixel = Pixel(target.baseColour);
        blendPixel<Format>(pixel, target.colour, uint32_t(a));
    } else if constexpr (kind == FringeKind::maskedOneColour) {
        if (!shortRun)
            blendPixel<Format>(pixel, target.colour, uint32_t(a));
        else
            storeCoverage<Format>(pixel, target.colour, uint32_t(a));
    } else {
        *pixel = Pixel(target.baseColour);
        storeCoverage<Format>(pixel, target.colour, uint32_t(a));
    }
}

// A run first..last whose coverage starts at start (0..255) and changes by step/256 per
// pixel, clamped per pixel while the accumulator runs on. The clipping form keeps x in the
// clip columns and gives the first drawn pixel the coverage it would have had unclipped.
template<class Format, FringeKind kind, bool clipped = true>
void fringeRun(const FringeTarget& target, int32_t first, int32_t last, int32_t start, int32_t step)
{
    if (first > last)
        return;
    const Rect& clip = target.canvas->clipRect();
    auto inClip = [&](int32_t x) { return !clipped || (x >= clip.minX && x < clip.maxX); };
    int64_t count = int64_t(last) - first + 1;
    if (count == 1) {
        if (inClip(first))
            fringePixel<Format, kind>(target, first, clampCoverage(start), true);
        return;
    }
    if (count == 2) {
        if (inClip(first))
            fringePixel<Format, kind>(target, first, clampCoverage(start), true);
        if (inClip(last))
            fringePixel<Format, kind>(target, last, clampCoverage(int64_t(start) + (step >> 8)), true);
        return;
    }
    int64_t acc = int64_t(start) * 256;
    if constexpr (clipped) {
        if (first < clip.minX) {
            if (last < clip.minX)
                return;
            acc += int64_t(clip.minX - first) * step;
            first = clip.minX;
        }
        if (last > clip.maxX - 1)
            last = clip.maxX - 1;
        if (first > last)
            return;
    }
    for (int32_t x = first; x <= last; ++x) {
        fringePixel<Format, kind>(target, x, clampCoverage(acc >> 8), false);
        acc += step;
    }
}

// One side's fringe as the stage sees it: the coverage byte at the fringe pixel and the
// coverage step of the edge that set it.
struct FringeSide {
    int32_t limit = 0; // fringeX or innerFringeX; the empty values mean no fringe
    int32_t coverage = 0;
    int32_t step = 0;
};

// Draws the row's fringes through run(first, last, startCoverage, step) and narrows the
// span to what lies between them. Returns false when fringes took the whole span; fringes
// that meet or cross split the row at their midpoint, the right part starting with its
// coverage advanced to the split.
template<class Run>
bool cutFringe(SpanLimits& span, const FringeSide& left, const FringeSide& right, Run&& run)
{
    const bool hasLeft = left.limit != scanNoMaximum;
    const bool hasRight = right.limit != scanNoMinimum;
    if (hasLeft && hasRight) {
        bool interior = true;
        int32_t l = left.limit, r = right.limit;
        if (l > span.last) {
            l = span.last;
            interior = false;
        }
        if (r < span.first) {
            r = span.first;
            interior = false;
        }
        if (l > r) {
            int32_t middle = (l + r) / 2;
            l = middle;
            r = middle + 1;
            interior = false;
        }
        if (span.first <= l) {
            run(span.first, l, left.coverage, left.step);
            span.first = l + 1;
        }
        if (r > span.last || span.first > span.last)
            return interior;
        int64_t start = right.coverage + int64_t(r - right.limit) * (right.step >> 8);
        run(r, span.last, clampCoverage(start), right.step);
        span.last = r - 1;
        return interior;
    }
    if (hasLeft) {
        if (left.limit < span.last) {
            if (span.first > left.limit)
                return true;
            run(span.first, left.limit, left.coverage, left.step);
            span.first = left.limit + 1;
            return true;
        }
        if (span.first <= span.last)
            run(span.first, span.last, left.coverage, left.step);
        return false;
    }
    if (hasRight) {
        if (right.limit > span.first) {
            if (right.limit > span.last)
                return true;
            run(right.limit, span.last, right.coverage, right.step);
            span.last = right.limit - 1;
            return true;
        }
        if (span.first <= span.last)
            run(span.first, span.last, right.coverage, right.step);
        return false;
    }
    return true;
}

}  // namespace gfx
