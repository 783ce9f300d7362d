/*
 * Paints frames, dithered fills and linear or radial gradients on a canvas. A fill clips a copy of
 * its rectangle, then byFormat picks the pixel type once and a templated loop writes the rows.
 * Linear gradients first compute one colour per row or column in a temporary ramp, while radial
 * ones look up each pixel's colour by its squared distance from the centre. The loops test no
 * bounds, so clipping and the drawable check must come before them.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/fills/RadialRamp.h"
#include "os/core/Heap.h"

#include <algorithm>
#include <type_traits>

namespace os {

namespace {

using gfx::Format32;
using gfx::Format555;
using gfx::Format565;

// 0xAARRGGBB words reduced to the format by truncation; 32-bit keeps the alpha byte.
template <typename Format>
inline typename Format::Pixel reduceColour(uint32_t c)
{
    return Format::from32(c);
}

// A ramp of one call, allocated without ending the process when memory is short.
class RampBuffer {
public:
    // The allocation may yield null, so callers test data() before they build a ramp in it.
    explicit RampBuffer(int32_t n)
        : m_entries(static_cast<uint32_t*>(os::allocate(size_t(n) * sizeof(uint32_t), true)))
    {
    }
    ~RampBuffer() { os::free(m_entries); }
    // The destructor frees m_entries, so a copy would free the same block twice.
    RampBuffer(const RampBuffer&) = delete;
    RampBuffer& operator=(const RampBuffer&) = delete;
    uint32_t* data() const { return m_entries; }

private:
    uint32_t* m_entries;
};

template <typename Format, bool noisy>
void ditherRect(Canvas& canvas, const Rect& r, uint32_t colour, uint32_t amplitude)
{
    for (int32_t y = r.minY; y < r.maxY; ++y) {
        auto* row = canvas.bitmap().rowOf<typename Format::Pixel>(y);
        for (int32_t x = r.minX; x < r.maxX; ++x)
            row[x] = reduceColour<Format>(noisy ? canvas.noisyColour(colour, amplitude) : colour);
    }
}

// Row y takes ramp[y - minY] (vertical) or column x takes ramp[x - minX].
template <typename Format, bool noisy, bool vertical>
void rampRect(Canvas& canvas, const Rect& r, const uint32_t* ramp, uint32_t amplitude)
{
    // Without noise a row of a vertical ramp is one colour, mostly that of the row above:
    // filled once, then copied down while the ramp keeps the colour.
    if constexpr (vertical && !noisy) {
        Bitmap& bitmap = canvas.bitmap();
        int32_t runStart = r.minY;
        // Runs one step past the last row to close the final run. With minY 10, maxY 13 and ramp
        // colours A, A, B, y = 12 fills row 10 and copies it to row 11, then y = 13 fills row 12
        // with nothing left to copy.
        for (int32_t y = r.minY; y <= r.maxY; ++y) {
            // The bound is tested first, because at y = maxY the ramp has no entry to compare.
            if (y < r.maxY && ramp[y - r.minY] == ramp[runStart - r.minY])
                continue;
            auto* row = bitmap.rowOf<typename Format::Pixel>(runStart);
            std::fill(row + r.minX, row + r.maxX, reduceColour<Format>(ramp[runStart - r.minY]));
            bitmap.replicateRow(runStart + 1, y, r.minX, r.minX, runStart, r.maxX - r.minX);
            runStart = y;
        }
        return;
    }
    for (int32_t y = r.minY; y < r.maxY; ++y) {
        auto* row = canvas.bitmap().rowOf<typename Format::Pixel>(y);
        for (int32_t x = r.minX; x < r.maxX; ++x) {
            uint32_t c = vertical ? ramp[y - r.minY] : ramp[x - r.minX];
            row[x] = reduceColour<Format>(noisy ? canvas.noisyColour(c, amplitude) : c);
        }
    }
}

inline uint64_t squaredOffset(int32_t a, int32_t b)
{
    // Widened before subtracting, since the difference of two 32-bit coordinates can need 33 bits.
    int64_t d = int64_t(a) - b;
    return uint64_t(d * d);
}

template <typename Format, bool noisy>
void radialSpan(Canvas& canvas, int32_t x1, int32_t x2, int32_t y, const gfx::GradientSpanDescriptor& g)
{
    auto* row = canvas.bitmap().rowOf<typename Format::Pixel>(y);
    // The vertical part is the same for the whole row and is squared once: centre (10, 10) and
    // pixel (13, 14) give 16 + 9 = 25.
    uint64_t dy2 = squaredOffset(g.centreY, y);
    for (int32_t x = x1; x <= x2; ++x) {
        uint32_t c = gfx::RadialRamp::colourAt(g, squaredOffset(g.centreX, x) + dy2);
        row[x] = reduceColour<Format>(noisy ? canvas.noisyColour(c, g.amplitude) : c);
    }
}

template <typename Format>
void radialSpanOf(Canvas& canvas, int32_t x1, int32_t x2, int32_t y, const gfx::GradientSpanDescriptor& g)
{
    // Noise is chosen once per span as a template argument, so the pixel loop carries no test of
    // it.
    if (g.amplitude)
        radialSpan<Format, true>(canvas, x1, x2, y, g);
    else
        radialSpan<Format, false>(canvas, x1, x2, y, g);
}

// Calls body<Format>() for the canvas format.
template <typename Body>
void byFormat(PixelFormat format, Body&& body)
{
    // The argument is only a tag whose type the callers read with decltype; a format not listed
    // here paints nothing.
    switch (format) {
    case format32:
        return body(Format32());
    case format565:
        return body(Format565());
    case format555:
        return body(Format555());
    }
}

}

void Canvas::drawFrame(const Rect& rect, uint32_t colour, int32_t thickness)
{
    if (!m_bitmap.isDrawable() || thickness < 0)
        return;
    // The border follows the clipped rectangle: columns 0..99 cut to 0..49 get a right bar ending
    // at 49.
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY)
        return;
    if (thickness == 0) {
        m_bitmap.frameRect(r, colour);
        return;
    }
    if (r.maxX - r.minX <= thickness || r.maxY - r.minY <= thickness) {
        fillRect(r, colour);
        return;
    }
    uint32_t value = convertColour(colour);
    // Opposite bars may overlap: height 5 with thickness 3 paints rows 0..2 and 2..4, and the side
    // loop below then has no rows left.
    for (int32_t i = 0; i < thickness; ++i) {
        fillSpan(r.minX, r.maxX - 1, r.minY + i, value);
        fillSpan(r.minX, r.maxX - 1, r.maxY - thickness + i, value);
    }
    for (int32_t y = r.minY + thickness; y < r.maxY - thickness; ++y) {
        fillSpan(r.minX, r.minX + thickness - 1, y, value);
        fillSpan(r.maxX - thickness, r.maxX - 1, y, value);
    }
}

void Canvas::fillRectDithered(const Rect& rect, uint32_t colour, uint32_t amplitude)
{
    if (amplitude == 0) {
        fillRect(rect, colour);
        return;
    }
    if (!m_bitmap.isDrawable())
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY)
        return;
    byFormat(format(), [&](auto f) { ditherRect<decltype(f), true>(*this, r, colour, amplitude); });
}

void Canvas::fillGradientVertical(const Rect& rect, uint32_t a, uint32_t b, uint32_t amplitude, int32_t start,
                                  int32_t length)
{
    if (a == b) {
        fillRect(rect, a);
        return;
    }
    if (!m_bitmap.isDrawable())
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY)
        return;
    // Counted after clipping, so it is at least 1 and entry 0 belongs to the first visible row.
    int32_t n = r.maxY - r.minY;
    RampBuffer ramp(n);
    if (!ramp.data())
        return;
    gfx::buildGradientRamp(ramp.data(), n, a, b, start, length);
    byFormat(format(), [&](auto f) {
        // Without noise rampRect can copy whole rows; with it each pixel needs its own call to
        // noisyColour.
        if (amplitude)
            rampRect<decltype(f), true, true>(*this, r, ramp.data(), amplitude);
        else
            rampRect<decltype(f), false, true>(*this, r, ramp.data(), amplitude);
    });
}

void Canvas::fillGradientHorizontal(const Rect& rect, uint32_t a, uint32_t b, uint32_t amplitude, int32_t start,
                                    int32_t length)
{
    if (a == b) {
        fillRect(rect, a);
        return;
    }
    if (!m_bitmap.isDrawable())
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY)
        return;
    int32_t n = r.maxX - r.minX;
    RampBuffer ramp(n);
    if (!ramp.data())
        return;
    gfx::buildGradientRamp(ramp.data(), n, a, b, start, length);
    byFormat(format(), [&](auto f) {
        if (amplitude)
            rampRect<decltype(f), true, false>(*this, r, ramp.data(), amplitude);
        else
            rampRect<decltype(f), false, false>(*this, r, ramp.data(), amplitude);
    });
}

void Canvas::fillGradient(const Rect& rect, Point centre, Point rim, uint32_t a, uint32_t b, uint32_t amplitude)
{
    if (a == b) {
        fillRect(rect, a);
        return;
    }
    if (!m_bitmap.isDrawable())
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY)
        return;
    gfx::RadialRamp ramp;
    if (!ramp.build(centre, rim, a, b, amplitude, r))
        return;
    byFormat(format(), [&](auto f) {
        for (int32_t y = r.minY; y < r.maxY; ++y)
            radialSpanOf<decltype(f)>(*this, r.minX, r.maxX - 1, y, ramp.descriptor());
    });
}

// Paints one row piece with the active gradient, or nothing when none is active. Both x ends are
// inclusive and are clamped to the clip columns, while a row outside the clip is dropped.
void Canvas::fillGradientSpan(int32_t x1, int32_t x2, int32_t y)
{
    if (!m_activeGradient || !m_bitmap.isDrawable() || y < m_clipRect.minY || y >= m_clipRect.maxY)
        return;
    if (!clampSpan(x1, x2, m_clipRect.minX, m_clipRect.maxX))
        return;
    byFormat(format(), [&](auto f) { radialSpanOf<decltype(f)>(*this, x1, x2, y, *m_activeGradient); });
}

}
