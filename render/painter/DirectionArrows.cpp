/*
 * Draws arrowheads, with or without a shaft, along a projected line. The flat variant copies its
 * points to height 0 and calls the other, which walks the segments, adds up their lengths and
 * tries one arrow once enough line has gone by. Sizes are turned from pixels into map units first,
 * the shapes are laid out in the map, and only then projected to the screen for filling.
 */
#include "render/painter/DirectionArrows.h"

#include "gfx/Canvas.h"
#include "render/painter/MapColours.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "render/view/ProjectedGeometry.h"
#include "skin/SkinStyle.h"

#include <algorithm>
#include <cstdlib>

namespace render {

namespace {

// True only when both ends lie beyond the same edge, so it may keep a segment that misses the
// rectangle: for 0..100 both ways, (-50, 80) to (20, 150) passes outside a corner yet gives false.
bool sameOuterSide(const gfx::Rect& r, const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    return (a.x < r.minX && b.x < r.minX) || (a.x > r.maxX && b.x > r.maxX) || (a.y < r.minY && b.y < r.minY) ||
           (a.y > r.maxY && b.y > r.maxY);
}

}  // namespace

void drawDirectionArrows3(const MapView& view, os::Canvas& canvas, const gfx::MapPoint* p, int32_t count,
                          uint32_t colour, uint32_t outlineColour, int32_t size, int32_t lift, int32_t lengthFactor,
                          bool withShaft, bool forward)
{
    if ((colour >> 24) == 0 || !p || count < 2)
        return;
    if (view.tilt == straightDownTilt && !view.isPlainTopDown())
        return;
    // Segments wholly outside the map area of the canvas get no arrow.
    gfx::Rect visible;
    view.visibleMapRect(ScreenSize{canvas.width(), canvas.height()}, visible);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t logPixel = style ? std::max<int32_t>(style->logPixel, 1) : 1;
    const int64_t w = view.pixelsToMapUnits(std::max(size, 3));
    const int64_t spacing = view.pixelsToMapUnits(140 * logPixel);
    // With w = 10 and lengthFactor 2, l is 30 and shift -15; a shaft makes shift -45, and forward
    // then 75. With lengthFactor 0, l is 15 and shift starts at 0.
    const int64_t l = lengthFactor != 0 ? 3 * w * lengthFactor / 2 : 3 * w / 2;
    int64_t shift = -(3 * w * lengthFactor / 4);
    if (withShaft)
        shift -= l;
    if (forward)
        shift += 4 * l;
    // Half the 32-bit range keeps the narrowing from wrapping.
    const auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    // A line of two points starts with the full spacing, so its only segment can have an arrow; a
    // longer line must first cover that distance.
    int64_t travelled = count < 3 ? spacing : 0;
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (sameOuterSide(visible, p[i], p[i + 1]))
            continue;
        const gfx::MapPoint segment[2] = {p[i], p[i + 1]};
        gfx::MapPoint head[3];
        int32_t length = 0;
        const bool fits =
            segmentArrowhead3D(view, segment, clamp32(w), clamp32(l), head, length, clamp32(shift));
        travelled += length;
        // For w = 10 and l = 15 a segment must measure 50 with a shaft and 20 without.
        const int64_t needed = withShaft ? 2 * w + 2 * l : 2 * w;
        if (!fits || length < needed || travelled < spacing)
            continue;
        gfx::Point screen[3];
        for (int k = 0; k < 3; ++k)
            view.mapToScreen3D(head[k].x, head[k].y, head[k].z, screen[k]);
        // A head whose base has shrunk (near the horizon) is skipped. The base of a head of the
        // least size, 3 pixels, comes to 2 or 3 pixels once its corners are rounded to the
        // screen, so it is the bases shorter than 2 pixels that are dropped.
        const int64_t baseX = int64_t(screen[0].x) - screen[1].x, baseY = int64_t(screen[0].y) - screen[1].y;
        // Squares are compared to avoid a root: a base of (1, 1) gives 2 and is dropped, (2, 0)
        // gives 4 and stays.
        if (baseX * baseX + baseY * baseY < 4)
            continue;
        if (withShaft) {
            gfx::MapPoint bar[4];
            // The shaft goes down before the head, so the head covers where they meet. Its
            // projection can have another number of points than four, hence the room for eight and
            // the plain line for two.
            if (segmentBar3D(view, segment, clamp32(w / 5), clamp32(2 * l), bar, clamp32(shift - l))) {
                gfx::Point shaft[8];
                const int32_t n = projectPoints3D(view, bar, 4, shaft, 8, true);
                if (n >= 3)
                    canvas.fillPolygonOutlined(shaft, n, opaqueColour(colour), opaqueColour(outlineColour));
                else if (n == 2)
                    canvas.drawLine(shaft[0].x, shaft[0].y, shaft[1].x, shaft[1].y, opaqueColour(outlineColour), 1);
            }
        }
        for (gfx::Point& q : screen)
            q.y += lift;
        canvas.fillPolygonOutlined(screen, 3, opaqueColour(colour), opaqueColour(outlineColour));
        // Reset only after an arrow is drawn; a segment that was too short or whose head was
        // dropped leaves its length to the next.
        travelled = 0;
    }
}

void drawDirectionArrows(const MapView& view, os::Canvas& canvas, const gfx::Point* points, int32_t count,
                         uint32_t colour, uint32_t outlineColour, int32_t size, int32_t lift, int32_t lengthFactor,
                         bool withShaft, bool forward)
{
    if (!points || count < 2)
        return;
    os::Vector<gfx::MapPoint> flat;
    if (!flat.resize(uint32_t(count)))
        return;
    for (int32_t i = 0; i < count; ++i)
        flat[uint32_t(i)] = gfx::MapPoint{points[i].x, points[i].y, 0};
    drawDirectionArrows3(view, canvas, flat.data(), count, colour, outlineColour, size, lift, lengthFactor, withShaft,
                         forward);
}

}  // namespace render
