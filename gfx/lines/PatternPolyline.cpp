/*
 * Draws dashed polylines segment by segment, with the pattern's phase held in the canvas so that
 * dashes continue from one segment to the next. Calls go from Canvas::drawPatternPolyline to
 * drawPatternPolylineByMode, which picks a function by fill mode and pixel format, and on to a
 * shared template body with both choices fixed at compile time. The body sets the pattern, then
 * clips and draws each segment or, for a hidden one, moves the phase on.
 */
#include "gfx/lines/PatternPolyline.h"

#include "gfx/lines/BrushStrokes.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace gfx {

namespace {

// masked: fill modes 1 and 2, which leave first-mask pixels; else plain stores.
template <typename Store, typename Blend, bool masked>
void drawPatternPolylineBody(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                               uint32_t bits, uint32_t period)
{
    // Checked before the canvas is touched, so a bitmap of another pixel size leaves its pattern
    // as it was.
    if (!canvas.isValid() || size_t(canvas.bitmap().bytesPerPixel()) != sizeof(typename Store::Pixel))
        return;
    canvas.setLinePatternBits(bits, period);
    // A reference into the canvas, so the advance over a hidden segment below is where the next
    // drawn one starts.
    uint32_t& phase = canvas.linePatternPhase();
    const bool smooth = canvas.smoothLines() != 0;
    // Clipping to a slightly larger box keeps cut ends away from the visible edge; smooth lines
    // need more room as they also colour pixels beside their centre.
    const int32_t margin = smooth ? 3 : 1;
    const Rect& clip = canvas.clipRect();
    const Rect working{clip.minX - margin, clip.minY - margin, clip.maxX + margin, clip.maxY + margin};
    const uint32_t value = canvas.convertColour(colour);
    // Comes after the pattern is set, so a call with no segments still replaces the canvas's bits
    // and period.
    if (!points || count < 2)
        return;
    for (int32_t i = 0; i + 1 < count; ++i) {
        Point a = points[i], b = points[i + 1];
        if (a == b)
            continue;
        const int64_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
        const int64_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
        // The segment's box against the half-open clip: with columns 0 to 100, a vertical segment
        // at x = 100 is hidden, while one at x = 0 can show.
        if (maxX >= clip.minX && minX < clip.maxX && maxY >= clip.minY && minY < clip.maxY) {
            if (!clipSegmentToRect(working, a, b) || a == b)
                continue;
            if constexpr (masked) {
                if (smooth)
                    drawSmoothPatternLine(canvas, a, b, CoveragePlot<blendUnmarked<Blend>>{&canvas, value});
                else
                    drawPatternLine(canvas, a, b, PlainPlot<plotUnmarked<Store>>{&canvas, value});
            } else {
                if (smooth)
                    drawSmoothPatternLine(canvas, a, b, CoveragePlot<plotPixel<Blend>>{&canvas, value});
                else
                    drawPatternLine(canvas, a, b, PlainPlot<storePixel<Store>>{&canvas, value});
            }
            continue;
        }
        // A hidden segment moves the phase by its major length without walking it.
        const uint64_t length = uint64_t(std::max(maxX - minX, maxY - minY));
        // From (0, 0) to (10, 4) the length is 10, so with period 8 a phase of 3 becomes 13 % 8 =
        // 5. Period 0 has to be caught before the division.
        phase = period == 0 ? 0 : uint32_t((length + phase) % period);
    }
}

}  // namespace

void drawPatternPolylineMasked32(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                 uint32_t bits, uint32_t period)
{
    if (canvas.format() == os::format32)
        drawPatternPolylineBody<Format32, Format32, true>(canvas, points, count, colour, bits, period);
}

void drawPatternPolylineMasked565(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                  uint32_t bits, uint32_t period)
{
    // 565 and 555 pixels have the same size, so the body's size check cannot tell them apart; this
    // test does.
    if (canvas.format() == os::format565)
        drawPatternPolylineBody<Format565, Format565, true>(canvas, points, count, colour, bits, period);
}

void drawPatternPolylineMasked555(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                  uint32_t bits, uint32_t period)
{
    // Plain pixels take the converted value as it is and need just the 16-bit size, so Format565
    // serves as Store; smooth ones mix channels and need the 555 layout.
    if (canvas.format() == os::format555)
        drawPatternPolylineBody<Format565, Format555, true>(canvas, points, count, colour, bits, period);
}

void drawPatternPolylinePlain32(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                uint32_t bits, uint32_t period)
{
    if (canvas.format() == os::format32)
        drawPatternPolylineBody<Format32, Format32, false>(canvas, points, count, colour, bits, period);
}

void drawPatternPolylinePlain565(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                 uint32_t bits, uint32_t period)
{
    if (canvas.format() == os::format565)
        drawPatternPolylineBody<Format565, Format565, false>(canvas, points, count, colour, bits, period);
}

void drawPatternPolylinePlain555(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                 uint32_t bits, uint32_t period)
{
    if (canvas.format() == os::format555)
        drawPatternPolylineBody<Format565, Format555, false>(canvas, points, count, colour, bits, period);
}

// The per-format body of a pattern polyline in the canvas's fill mode.
void drawPatternPolylineByMode(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                               uint32_t bits, uint32_t period)
{
    const uint32_t mode = canvas.fillMode();
    // Returns before the body runs, so the canvas's pattern and phase stay as they were.
    if (mode > 2)
        return;
    const bool masked = mode != 0;
    switch (canvas.format()) {
    case os::format32:
        return (masked ? drawPatternPolylineMasked32 : drawPatternPolylinePlain32)(canvas, points, count, colour,
                                                                                    bits, period);
    case os::format565:
        return (masked ? drawPatternPolylineMasked565 : drawPatternPolylinePlain565)(canvas, points, count, colour,
                                                                                      bits, period);
    case os::format555:
        return (masked ? drawPatternPolylineMasked555 : drawPatternPolylinePlain555)(canvas, points, count, colour,
                                                                                      bits, period);
    }
}

}  // namespace gfx

namespace os {

// The canvas keeps the new bits and period and the phase reached; nothing is restored afterwards.
void Canvas::drawPatternPolyline(const Point* points, int32_t count, uint32_t colour, uint32_t bits, uint32_t period)
{
    gfx::drawPatternPolylineByMode(*this, points, count, colour, bits, period);
}

}  // namespace os
