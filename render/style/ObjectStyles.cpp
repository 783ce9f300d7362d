/*
 * Turns the records of the object style tables into values ready to draw: pixel widths, a chosen
 * level, a prepared fill or a set of images. Line and fill results are written into the records,
 * and the returned pointers lead into them, so a later look-up for another view can change what an
 * earlier pointer shows. Line levels are evaluated again when lineStyle finds another zoom, while
 * fills are prepared once. The point and depth functions choose without storing anything in the
 * records.
 */
#include "render/style/ObjectStyles.h"

#include "gfx/Canvas.h"
#include "os/core/NamedColours.h"
#include "render/view/MapView.h"
#include "skin/style/PatternStrip.h"

#include <algorithm>
#include <bit>

int32_t evaluateWidth(const MapView& view, const WidthSpec& width)
{
    switch (width.mode) {
    case WidthSpec::pixelMode:
        return width.pixels;
    case WidthSpec::metreMode:
        return std::max(1, view.metresToPixels(float(width.metres)));
    case WidthSpec::bothModes:
        // The metre part is raised to 1 before the comparison: 7 pixels from metres against 3
        // fixed give 7, and 0 against 3 gives 3.
        return std::max<int32_t>(std::max(1, view.metresToPixels(float(width.metres))), width.pixels);
    default:
        return 1;
    }
}

bool evaluateLineLevel(const MapView& view, PolylineStyleLevel& level)
{
    PolylineStyleLevel::Evaluated& e = level.evaluated;
    e.kindA = level.lineKindA;
    // A negative kind gets width 0, whatever its width spec says.
    e.pixelWidthA = level.lineKindA >= 0 ? evaluateWidth(view, level.widthA) : 0;
    e.colourA = level.colourA;
    e.kindB = level.lineKindB;
    e.pixelWidthB = level.lineKindB >= 0 ? evaluateWidth(view, level.widthB) : 0;
    e.colourB = level.colourB;
    return true;
}

PolylineStyleLevel* chooseLineLevel(PolylineStyle& record, const MapView& view)
{
    if (record.levels.empty())
        return nullptr;
    uint32_t index = levelIndexFor(record.levels, view.level);
    // The index and the zoom belong together: lineStyle reuses the index only while the zoom's
    // bits match exactly.
    record.chosenLevel = int32_t(index);
    record.cachedZoom = std::bit_cast<uint32_t>(view.zoom);
    PolylineStyleLevel& level = record.levels[index];
    evaluateLineLevel(view, level);
    return &level;
}

PolylineStyleLevel* firstLineStyle(PolylineStyleTable& table, uint16_t key, const MapView& view)
{
    PolylineStyle* record = table.find(key);
    if (!record || record->levels.empty())
        return nullptr;
    PolylineStyleLevel& level = record->levels[0];
    // Later calls return the level as it stands, whatever their view, until the flag is cleared.
    if (!record->firstLevelReady) {
        evaluateLineLevel(view, level);
        record->firstLevelIndex = 0;
        record->firstLevelReady = 1;
    }
    return &level;
}

bool prepareFill(PolygonStyleTable& table, PolygonStyleLevel& level)
{
    // The level owns its pattern canvas. Clearing the pointer at once matters because a return of
    // false below leaves the rest of the fill as it was.
    delete level.fill.patternCanvas;
    level.fill.patternCanvas = nullptr;
    SkinStyle* owner = table.owner();
    if (level.pattern == PolygonStyleLevel::noFillPattern) {
        // The copy brings the style's canvas pointer along; if it stayed, the next call would
        // delete a canvas this level does not own.
        level.fill = owner ? owner->noFill : FillSpec{FillSpec::none, 0, nullptr};
        // The style keeps its own pattern canvas, if any.
        level.fill.patternCanvas = nullptr;
        return true;
    }
    if (level.pattern == PolygonStyleLevel::solidPattern) {
        level.fill = FillSpec{FillSpec::solid, level.fillColour, nullptr};
        return true;
    }
    PatternStrip* brushes = owner ? owner->brushes : nullptr;
    if (!brushes || !brushes->isUsable())
        return false;
    brushes->load();
    int32_t width = brushes->tileWidth();
    int32_t height = brushes->height();
    level.fill = FillSpec{FillSpec::pattern, level.fillColour, nullptr};
    // A strip without a tile size still counts as success, with a pattern fill that has no canvas.
    if (width <= 0 || height <= 0)
        return true;
    os::Canvas* canvas = new os::Canvas(os::Canvas::format32, width, height);
    // The colour goes down first, as the brush tile is drawn over it.
    canvas->fillRect(0, 0, width, height, level.fillColour);
    brushes->drawTile(*canvas, 0, 0, level.pattern, 255);
    level.fill.patternCanvas = canvas;
    return true;
}

PolygonStyleLevel* polygonStyle(PolygonStyleTable& table, uint16_t key)
{
    PolygonStyle* record = table.find(key);
    if (!record || record->levels.empty())
        return nullptr;
    if (!record->prepared) {
        record->chosenLevel = 0;
        // A failure leaves the record unprepared, so the next look-up tries again.
        if (!prepareFill(table, record->levels[0]))
            return nullptr;
        record->prepared = 1;
    }
    return &record->levels[0];
}

PointStyleLevel* pointStyle(PointStyleTable& table, uint16_t key, int32_t viewLevel)
{
    PointStyle* record = table.find(key);
    if (!record || record->levels.empty())
        return nullptr;
    return &record->levels[levelIndexFor(record->levels, viewLevel)];
}

PointStyleLevel* firstPointLevel(PointStyleTable& table, uint16_t key)
{
    PointStyle* record = table.find(key);
    return record && !record->levels.empty() ? &record->levels[0] : nullptr;
}

void selectPointImages(const SkinStyle& style, const PointStyleLevel* level, bool tilted, PointImages& out)
{
    if (!level) {
        // Without a level the style's default image is the main one, with no second or third.
        out = PointImages{-1, style.defaultPointImage, -1, 1};
        return;
    }
    out.a = tilted ? level->image2Tilted : level->image2;
    out.b = tilted ? level->imageTilted : level->image;
    out.c = tilted ? level->image3Tilted : level->image3;
    out.flag = tilted ? level->flagTilted : level->flag;
}

int32_t depthLevel(const SkinStyle& style, int32_t b, int32_t a, int32_t level)
{
    const DepthLevelRule& rule = style.depthRule(level);
    // A ground without rows, or a point at or past the bottom edge, keeps the own level.
    if (b <= 0)
        return rule.ownLevel;
    // The depth as a whole percentage, multiplied in 64 bits. The shares are band heights, not
    // limits: with shares 20 and 30 on 200 rows, row 30 is 15 % and takes the first level, row 80
    // is 40 % and takes the second, and row 120 is 60 % and keeps its own. A negative a falls in
    // the first band if firstShare is not negative.
    int64_t p = int64_t(a) * 100 / b;
    if (p < rule.firstShare)
        return rule.firstLevel;
    if (p < int64_t(rule.firstShare) + rule.secondShare)
        return rule.secondLevel;
    return rule.ownLevel;
}

PolylineStyleLevel* manoeuvreLineStyle(SkinStyle& style, const MapView& view)
{
    PolylineStyleLevel& line = style.routeManeuverLineStyle;
    // The style has one such record, so each call overwrites the values of the last.
    PolylineStyleLevel::Evaluated& e = line.evaluated;
    e.colourB = style.colour(14);
    e.pixelWidthB = evaluateWidth(view, style.colourWidthSpec(14)) & 0xFF;
    e.colourA = style.colour(15);
    // B is the edge on both sides, so it must be known first: an inner width of 6 with edges of 2
    // makes A 10. Each width keeps its low 8 bits before the sum, which may pass 255.
    e.pixelWidthA = (evaluateWidth(view, style.colourWidthSpec(15)) & 0xFF) + 2 * e.pixelWidthB;
    e.kindA = 0;
    e.kindB = 0;
    return &line;
}

uint32_t colourWidth(const SkinStyle& style, const MapView& view, uint32_t n)
{
    if (n >= SkinStyleData::colourCount)
        return 0;
    return uint32_t(evaluateWidth(view, style.colourWidthSpec(n))) & 0xFF;
}

int32_t halfMarkWidth(const SkinStyle& style, const MapView& view)
{
    // The metres are capped to fit their byte: a logPixel of 30 gives 150, and one of 96 gives 255
    // instead of 480.
    WidthSpec mark{0, uint8_t(std::min(255, 5 * int32_t(style.logPixel))), WidthSpec::metreMode};
    // The full width is at least 1, but its half can be 0.
    return evaluateWidth(view, mark) / 2;
}
