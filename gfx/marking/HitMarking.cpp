/*
 * Marks shapes either by setting bits in a hit mask, one bit a pixel, or by darkening the pixels
 * at once, as the mask mode decides. Polygons go through the scan fill with a matching writer,
 * lines through a Bresenham walk whose points are tested against the clip. Overlapping marks in
 * the mask collapse into one bit, while direct darkening repeats where shapes overlap.
 * darkenPolyline darkens directly whatever the mode.
 */
#include "gfx/marking/HitMarking.h"

#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/ClippedLine.h"
#include "gfx/shapes/PolygonScanFill.h"
#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace os {

namespace {

bool darkenable(const Bitmap& bitmap)
{
    return bitmap.isDrawable() && bitmap.width() > 0 && bitmap.height() > 0 &&
           (bitmap.format() == format32 || bitmap.format() == format565 || bitmap.format() == format555);
}

// Every point of the line p1..p2, both ends included. A line too long to walk is cut to
// the clip grown by a pixel first.
template <typename Visit>
void walkLine(const Rect& clip, Point p1, Point p2, Visit&& visit)
{
    // Taken in 64 bits because two 32-bit coordinates can lie further apart than an int32_t holds;
    // the 32-bit subtraction further down relies on this length test.
    const int64_t dx = int64_t(p2.x) - p1.x, dy = int64_t(p2.y) - p1.y;
    if (std::llabs(dx) > gfx::maxWalkedLine || std::llabs(dy) > gfx::maxWalkedLine) {
        const Rect grown{clip.minX - 1, clip.minY - 1, clip.maxX, clip.maxY};
        if (!gfx::clipSegmentToRect(grown, p1, p2))
            return;
    }
    int32_t x = p1.x, y = p1.y;
    gfx::BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    // The start is visited before the first step, so a line of a single point still marks that
    // pixel.
    do
        visit(x, y);
    while (stepper.step());
}

}  // namespace

bool Canvas::hitMaskFits() const
{
    if (width() <= 0 || height() <= 0 || m_hitMask.size() == 0)
        return false;
    // The mask must match the present size exactly: 33 by 10 pixels need 2 words a row, 20 in all.
    return uint64_t(m_hitMask.size()) == (uint64_t(width()) + 31) / 32 * uint64_t(height());
}

void Canvas::markHitPixel(int32_t x, int32_t y)
{
    if (!inClip(x, y) || !hitMaskFits())
        return;
    const uint32_t wordsPerRow = (uint32_t(width()) + 31) / 32;
    // Column 37, for example, is bit 5 of word 1 in its row.
    m_hitMask[uint32_t(y) * wordsPerRow + uint32_t(x) / 32] |= 1u << (uint32_t(x) & 31);
}

void Canvas::darkenPixel(int32_t x, int32_t y)
{
    darkenRect(Rect{x, y, x + 1, y + 1});
}

void Canvas::darkenSpan(int32_t y, int32_t x1, int32_t x2)
{
    darkenRect(Rect{x1, y, x2, y + 1});
}

bool Canvas::markPolygon(const Point* points, int32_t count)
{
    if (m_hitMaskMode) {
        uint32_t* words = hitMaskWords();
        if (!words)
            return false;
        gfx::HitMaskSpanWriter writer{words, (uint32_t(width()) + 31) / 32, m_clipRect};
        return gfx::PolygonScanFill(*this, points, count, writer);
    }
    gfx::DarkeningSpanWriter writer{*this};
    return gfx::PolygonScanFill(*this, points, count, writer);
}

void Canvas::markLine(Point p1, Point p2)
{
    if (m_hitMaskMode) {
        if (hitMaskFits())
            walkLine(m_clipRect, p1, p2, [&](int32_t x, int32_t y) { markHitPixel(x, y); });
        return;
    }
    if (!darkenable(m_bitmap))
        return;
    walkLine(m_clipRect, p1, p2, [&](int32_t x, int32_t y) {
        if (inClip(x, y))
            darkenPixel(x, y);
    });
}

void Canvas::darkenPolyline(const Point* points, int32_t count)
{
    // The outline width is reset even when the checks below leave nothing to draw.
    m_outlineWidth = 0;
    if (!darkenable(m_bitmap) || !points || count < 2)
        return;
    const Rect& clip = m_clipRect;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const Point a = points[i], b = points[i + 1];
        if (a == b)
            continue;
        if (std::max(a.x, b.x) < clip.minX || std::min(a.x, b.x) >= clip.maxX || std::max(a.y, b.y) < clip.minY ||
            std::min(a.y, b.y) >= clip.maxY)
            continue;
        walkLine(clip, a, b, [&](int32_t x, int32_t y) {
            // Still needed after walkLine, which cuts only overlong lines, and those to a
            // rectangle one pixel larger than the clip.
            if (inClip(x, y))
                darkenPixel(x, y);
        });
    }
}

}  // namespace os
