#pragma once

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/convex/FringeRuns.h"
#include "gfx/convex/ShapeRows.h"
#include "os/core/ColorGradient.h"

#include <cstdint>
#include <type_traits>

namespace gfx {

// The colour of a stepper d units from its start, 0x00RRGGBB: each channel its start plus
// (d * delta) >> 23 from a 32-bit product, kept to 8 bits (nothing saturates).
inline uint32_t stepperColour(const os::ColorGradient& stepper, int32_t d)
{
    auto channel = [d](uint32_t start, int32_t delta) {
        const int32_t product = int32_t(uint32_t(d) * uint32_t(delta));
        return (start + uint32_t(product >> 23)) & 255;
    };
    return channel(stepper.start >> 16 & 255, stepper.deltaRed) << 16 |
           channel(stepper.start >> 8 & 255, stepper.deltaGreen) << 8 | channel(stepper.start & 255, stepper.deltaBlue);
}

// Three colours along u: the lower ramp below the split, the upper one from it on.
struct TwoStopSampler {
    const os::ColorGradient::TwoStop* gradient = nullptr;

    uint32_t colourAt(int32_t u, int32_t) const
    {
        const int32_t split = int32_t(gradient->split);
        return u < split ? stepperColour(gradient->lower, u) : stepperColour(gradient->upper, u - split);
    }
};

// Two three-colour ramps along u, mixed by v: 0 gives the first, 65535 the second less at
// most one level.
struct PairedSampler {
    const os::ColorGradient::Paired* gradient = nullptr;

    uint32_t colourAt(int32_t u, int32_t v) const
    {
        const int32_t split = int32_t(gradient->split);
        const bool lower = u < split;
        const int32_t d = lower ? u : u - split;
        const uint32_t a = stepperColour(lower ? gradient->firstLower : gradient->firstUpper, d);
        const uint32_t b = stepperColour(lower ? gradient->secondLower : gradient->secondUpper, d);
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int32_t ca = int32_t(a >> shift & 255), cb = int32_t(b >> shift & 255);
            const int32_t mix = int32_t(uint32_t(cb - ca) * uint32_t(v));
            out |= (uint32_t(ca + (mix >> 16)) & 255) << shift;
        }
        return out;
    }
};

template<class Gradient>
using SamplerOf = std::conditional_t<std::is_same_v<Gradient, os::ColorGradient::Paired>, PairedSampler, TwoStopSampler>;

// A sampled colour as a pixel of the format: opaque 0xAARRGGBB, or the 16-bit value with
// each channel truncated.
template<class Format>
inline uint32_t gradientPixel(uint32_t rgb)
{
    if constexpr (std::is_same_v<Format, Format32>)
        return 0xFF000000 | rgb;
    else if constexpr (std::is_same_v<Format, Format565>)
        return (rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31);
    else
        return (rgb >> 19 & 31) << 10 | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31);
}

// u and v at pixel x of the row, from the traced left end (32-bit arithmetic).
inline void gradientCoordinatesAt(const SpanInterpolator& span, int32_t x, int32_t& u, int32_t& v)
{
    const uint32_t skipped = uint32_t(x) - uint32_t(span.xLeft);
    u = int32_t(uint32_t(span.uLeft) + skipped * uint32_t(span.stepU));
    v = int32_t(uint32_t(span.vLeft) + skipped * uint32_t(span.stepV));
}

// The gradient over first..last of the row, every pixel opaque; the clipping form keeps x in
// the clip columns, with the coordinates of the first drawn pixel.
template<class Format, bool clipped, class Sampler>
void fillGradientRowFor(const ShapeRow& row, SpanInterpolator& span, const Sampler& sampler, int32_t first, int32_t last)
{
    if constexpr (clipped) {
        const Rect& clip = row.canvas->clipRect();
        if (first < clip.minX)
            first = clip.minX;
        if (last > clip.maxX - 1)
            last = clip.maxX - 1;
    }
    if (first > last)
        return;
    gradientCoordinatesAt(span, first, span.curU, span.curV);
    auto* pixels = reinterpret_cast<typename Format::Pixel*>(row.pixels);
    for (int32_t x = first; x <= last; ++x) {
        pixels[x] = typename Format::Pixel(gradientPixel<Format>(sampler.colourAt(span.curU, span.curV)));
        span.curU = int32_t(uint32_t(span.curU) + uint32_t(span.stepU));
        span.curV = int32_t(uint32_t(span.curV) + uint32_t(span.stepV));
    }
}

// A fringe run of the gradient: each pixel's own gradient colour blended with the run's
// coverage (start, changing by step/256 per pixel, clamped) over the pixel, or, onOutline,
// over the outline pixel stored first.
template<class Format, bool clipped, bool onOutline, class Sampler>
void blendGradientRunFor(const ShapeRow& row, const SpanInterpolator& span, const Sampler& sampler, int32_t first,
                         int32_t last, int32_t start, int32_t step, uint32_t outline)
{
    if (first > last)
        return;
    using Pixel = typename Format::Pixel;
    const Rect& clip = row.canvas->clipRect();
    auto inClip = [&](int32_t x) { return !clipped || (x >= clip.minX && x < clip.maxX); };
    Pixel* pixels = reinterpret_cast<Pixel*>(row.pixels);
    auto blend = [&](int32_t x, int32_t coverage) {
        int32_t u = 0, v = 0;
        gradientCoordinatesAt(span, x, u, v);
        if constexpr (onOutline)
            pixels[x] = Pixel(outline);
        blendPixel<Format>(pixels + x, gradientPixel<Format>(sampler.colourAt(u, v)), uint32_t(coverage));
    };
    const int64_t count = int64_t(last) - first + 1;
    if (count <= 2) {
        if (inClip(first))
            blend(first, start & 255);
        if (count == 2 && inClip(last))
            blend(last, clampCoverage(int64_t(start) + (step >> 8)));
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
    }
    for (int32_t x = first; x <= last; ++x) {
        blend(x, clampCoverage(acc >> 8));
        acc += step;
    }
}

// Gradient shapes without outline or fringe: the interpolator from the traced ends, then
// the gradient over the row.
template<class Format, bool clipped, class Sampler>
struct GradientStages : RowStages {
    Sampler sampler;
    SpanInterpolator span;

    void gradientSetUp(const ShapeRow& row)
    {
        const ScanRow& r = *row.record;
        span.init(r.left.x, r.right.x, r.left.u, r.right.u, r.left.v, r.right.v);
    }
    void interior(const ShapeRow& row, int32_t first, int32_t last)
    {
        fillGradientRowFor<Format, clipped>(row, span, sampler, first, last);
    }
};

// Anti-aliased, without outline: the outer fringe blends the gradient over the canvas.
template<class Format, bool clipped, class Sampler, class Edge>
struct GradientFringedStages : GradientStages<Format, clipped, Sampler> {
    const Edge* edges = nullptr;

    bool outerFringe(const ShapeRow& row, SpanLimits& limits)
    {
        FringeSide left, right;
        outerFringeSides(*row.record, edges, left, right);
        return cutFringe(limits, left, right, [&](int32_t first, int32_t last, int32_t start, int32_t step) {
            blendGradientRunFor<Format, clipped, false>(row, this->span, this->sampler, first, last, start, step, 0);
        });
    }
};

// Outlined: the band in the outline colour, then the interpolator and the gradient. The
// masks play no part.
template<class Format, bool clipped, class Sampler>
struct GradientOutlinedStages : GradientStages<Format, clipped, Sampler> {
    static constexpr bool hasBand = true;
    uint32_t outline = 0;

    bool band(const ShapeRow& row, SpanLimits& limits)
    {
        return cutSolidBand<typename Format::Pixel, clipped, FillGroup::plain>(row, limits,
                                                                              typename Format::Pixel(outline));
    }
};

// Anti-aliased and outlined: the outer fringe in the outline colour over the canvas, the
// band, the interpolator, the inner fringe (the gradient over the outline colour), then
// the gradient.
template<class Format, bool clipped, class Sampler, class Edge>
struct GradientFringedOutlinedStages : GradientOutlinedStages<Format, clipped, Sampler> {
    const Edge* edges = nullptr;

    bool outerFringe(const ShapeRow& row, SpanLimits& limits)
    {
        FringeSide left, right;
        outerFringeSides(*row.record, edges, left, right);
        FringeTarget target{row.canvas, row.y, row.pixels, this->outline, 0};
        return cutFringe(limits, left, right, [&](int32_t first, int32_t last, int32_t start, int32_t step) {
            fringeRun<Format, FringeKind::oneColour, clipped>(target, first, last, start, step);
        });
    }
    bool innerFringe(const ShapeRow& row, SpanLimits& limits)
    {
        FringeSide left, right;
        innerFringeSides(*row.record, edges, left, right);
        return cutFringe(limits, left, right, [&](int32_t first, int32_t last, int32_t start, int32_t step) {
            blendGradientRunFor<Format, clipped, true>(row, this->span, this->sampler, first, last, start, step,
                                                       this->outline);
        });
    }
};

// The gradient row drivers: Gradient is os::ColorGradient::TwoStop or Paired; outline is
// converted to the format.
template<class Format, bool clipped, class Gradient>
void drawGradientRowsFor(const ScanTable& table, os::Canvas& canvas, const Gradient& gradient)
{
    GradientStages<Format, clipped, SamplerOf<Gradient>> path;
    path.sampler.gradient = &gradient;
    drawShapeRows<clipped>(table, canvas, path);
}

template<class Format, bool clipped, class Gradient, class Edge>
void drawGradientRowsFringedFor(const ScanTable& table, os::Canvas& canvas, const Edge* edges, const Gradient& gradient)
{
    GradientFringedStages<Format, clipped, SamplerOf<Gradient>, Edge> path;
    path.sampler.gradient = &gradient;
    path.edges = edges;
    drawShapeRows<clipped>(table, canvas, path);
}

template<class Format, bool clipped, class Gradient>
void drawGradientRowsOutlinedFor(const ScanTable& table, os::Canvas& canvas, const Gradient& gradient, uint32_t outline)
{
    GradientOutlinedStages<Format, clipped, SamplerOf<Gradient>> path;
    path.sampler.gradient = &gradient;
    path.outline = outline;
    drawShapeRows<clipped>(table, canvas, path);
}

template<class Format, bool clipped, class Gradient, class Edge>
void drawGradientRowsFringedOutlinedFor(const ScanTable& table, os::Canvas& canvas, const Edge* edges,
                                        const Gradient& gradient, uint32_t outline)
{
    GradientFringedOutlinedStages<Format, clipped, SamplerOf<Gradient>, Edge> path;
    path.sampler.gradient = &gradient;
    path.edges = edges;
    path.outline = outline;
    drawShapeRows<clipped>(table, canvas, path);
}

}  // namespace gfx
