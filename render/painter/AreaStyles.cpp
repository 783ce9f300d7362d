/*
 * Fills map areas and paints legend swatches from a skin style. fillArea and fillAreaOfType look
 * up a polygon level and pass it to fillAreaWithStyle, which settles on one fill and leaves the
 * canvas call to fillWith. Area swatches take that same path, while line swatches go through
 * drawLineSample, which works out its own widths and strokes. Smoothing and mask mode belong to
 * the caller's canvas, so the background fill, which changes them, sets them again before it
 * returns.
 */
#include "render/painter/AreaStyles.h"

#include "gfx/Canvas.h"
#include "render/painter/MapColours.h"
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "skin/SkinStyle.h"

#include <algorithm>

namespace render {

namespace {

void fillWith(os::Canvas& canvas, const gfx::Point* shape, int32_t count, bool isRect, const FillSpec& fill)
{
    const os::Bitmap* tile = fill.patternCanvas ? &fill.patternCanvas->bitmap() : nullptr;
    // The quad call is given no count, so a shape flagged as a rectangle but with fewer than four
    // points takes the polygon call.
    if (isRect && count >= 4)
        canvas.fillQuadWithMode(shape, fill.kind, opaqueColour(fill.colour), tile);
    else
        canvas.fillPolygonWithMode(shape, count, fill.kind, opaqueColour(fill.colour), tile);
}

}  // namespace

void fillAreaWithStyle(SkinStyle& style, os::Canvas& canvas, const gfx::Point* shape, int32_t count, uint16_t key,
                       bool isRect, PolygonStyleLevel* level)
{
    if (!shape || count < 3)
        return;
    if (key == backgroundAreaType) {
        uint8_t lines = 0, fills = 0;
        int32_t param = 0;
        // Smoothing and mode are read before either is changed, because the values are needed
        // again after the fill.
        canvas.getSmoothing(lines, fills, param);
        const uint32_t mode = canvas.fillMode();
        if (lines || fills)
            canvas.setSmoothing(0, 0, param);
        canvas.setMaskMode(4);
        fillWith(canvas, shape, count, isRect, style.backgroundFill);
        // Mode 4 does not outlast this fill: a canvas that came in with 2 gets 2 back, one that
        // came in with 4 leaves with 0.
        canvas.setMaskMode(mode == 4 ? 0 : mode);
        if (lines || fills)
            canvas.setSmoothing(lines, fills, param);
        return;
    }
    // The default stands for a missing level and for a level whose fill kind is none;
    // noFillPattern draws nothing at all.
    const FillSpec* fill = &style.defaultAreaFill;
    if (level) {
        if (level->pattern == PolygonStyleLevel::noFillPattern)
            return;
        if (level->fill.kind != FillSpec::none)
            fill = &level->fill;
    }
    fillWith(canvas, shape, count, isRect, *fill);
}

void fillArea(SkinStyle& style, os::Canvas& canvas, const gfx::Point* shape, int32_t count, uint16_t key, bool isRect)
{
    fillAreaWithStyle(style, canvas, shape, count, key, isRect, polygonStyle(style.polygonStyles, key));
}

void fillAreaOfType(SkinStyle& style, os::Canvas& canvas, const gfx::Point* shape, int32_t count, uint16_t type,
                    bool isRect, const MapView& view)
{
    PolygonStyleLevel* level = polygonLevelFor(style.polygonStyles, styleKey(type, 0), view);
    // The fill has to be prepared before fillAreaWithStyle tests its kind; if it is still none by
    // then, the default fill is used.
    if (level && level->fill.kind == FillSpec::none && level->pattern != PolygonStyleLevel::noFillPattern)
        prepareFill(style.polygonStyles, *level);
    fillAreaWithStyle(style, canvas, shape, count, type, isRect, level);
}

void drawLineSample(SkinStyle& style, const MapView& view, os::Canvas& canvas, int32_t x, int32_t y, int32_t w,
                    int32_t h, uint16_t key)
{
    PolylineStyleLevel* level = firstLineStyle(style.polylineStyles, key, view);
    if (!level || level->lineKindA == -1 || w <= 0)
        return;
    const int32_t limit = std::max(canvas.height() / 2, 1);
    auto widthOf = [&](WidthSpec spec) {
        // Only the lowest bit of the mode counts here: 3 becomes 1 and 4 becomes 2.
        spec.mode = (spec.mode & 1) ? 1 : 2;
        return std::clamp(evaluateWidth(view, spec), 0, limit);
    };
    // The first stroke is at least one pixel wide so the sample shows; for the second, 0 means it
    // is left out.
    const int32_t widthA = std::max(widthOf(level->widthA), 1);
    const int32_t widthB = level->lineKindB >= 0 ? widthOf(level->widthB) : 0;
    // The middle row, or the upper of the two for an even height: h = 11 gives y + 5 and h = 10
    // gives y + 4.
    const int32_t m = y + h / 2 + h % 2 - 1;
    const gfx::Point line[2] = {{x, m}, {x + w - 1, m}};
    const uint32_t a = opaqueColour(level->colourA), b = opaqueColour(level->colourB);
    if (widthB > 0 && level->lineKindA == 0 && level->lineKindB == 0) {
        canvas.drawPolylineOutlined(line, 2, a, b, uint32_t(widthA), uint32_t(widthB), false);
    } else if (widthB == 0 && level->lineKindA == 0) {
        canvas.drawPolyline(line, 2, a, uint32_t(widthA), false);
    } else {
        // The second stroke is painted after the first and so lies on top of it.
        canvas.drawStyledPolyline(line, 2, uint32_t(level->lineKindA), widthA, a);
        if (widthB > 0)
            canvas.drawStyledPolyline(line, 2, uint32_t(level->lineKindB), widthB, b);
    }
}

bool drawTypeSwatch(SkinStyle& style, const PenSpec& pen, const MapView& view, os::Canvas& canvas, uint32_t typeClass, uint16_t type,
                    int32_t x, int32_t y, int32_t width, int32_t height, int32_t frameThickness)
{
    // -1 stands for no picture. Each false return comes before the first canvas call, so a caller
    // can still draw its own swatch there.
    int32_t first = -1, second = -1;
    if (typeClass == 0)
        pointTypeImages(style, type, first, second);
    else if (typeClass == 1)
        second = style.interfaceImages[2];
    else if (typeClass == 2 || typeClass == 3)
        second = style.interfaceImages[1];
    else
        return false;
    // Swatches with a picture are drawn by the screens that hold the application's skin.
    if (first != -1 || second != -1 || typeClass == 0)
        return false;
    const gfx::Rect r{x, y, x + width, y + height};
    if (typeClass == 1) {
        canvas.fillRect(r, 0xFFFFFF);
        drawLineSample(style, view, canvas, x, y, width, height, type);
    } else {
        // The corners are the last pixels inside r: x = 10 and width = 20 give 29, where r ends at
        // 30.
        const gfx::Point outline[4] = {{x, y}, {x + width - 1, y}, {x + width - 1, y + height - 1}, {x, y + height - 1}};
        fillArea(style, canvas, outline, 4, type, false);
    }
    canvas.drawFrame(r, opaqueColour(pen.colour), frameThickness);
    return true;
}

bool drawTypeSample(SkinStyle& style, const MapView& view, os::Canvas& canvas, uint32_t typeClass, uint16_t type,
                    int32_t x, int32_t y, int32_t width, int32_t height)
{
    return drawTypeSwatch(style, style.separatorPen, view, canvas, typeClass, type, x, y, width, height,
                          int32_t(style.separatorPen.width));
}

}  // namespace render
