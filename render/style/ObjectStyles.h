#pragma once

#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "skin/style/ObjectStyleTable.h"
#include "skin/style/StyleTypes.h"

#include <bit>
#include <cstdint>

// The view-dependent side of the object style tables: widths evaluated for a view, the
// level of a record for the view's zoom, area fills, point images and the far-point rule.

// The pixel width of a width spec at the view's scale: pixels (mode 1), metres (mode 2,
// at least 1), the larger of both (mode 3); 1 for any other mode.
int32_t evaluateWidth(const MapView& view, const WidthSpec& width);
// Fills the level's evaluated copy for the view; always true.
bool evaluateLineLevel(const MapView& view, PolylineStyleLevel& level);
// The record's level for the view's level, chosen, evaluated and kept for the view's zoom;
// null for a record without levels.
PolylineStyleLevel* chooseLineLevel(PolylineStyle& record, const MapView& view);
// The level of the key's record for the view's level, evaluated; cached per zoom value.
// Inline: nearly every look-up of a frame finds the level kept for its zoom, and a frame
// looks up each line's style twice.
inline PolylineStyleLevel* lineStyle(PolylineStyleTable& table, uint16_t key, const MapView& view)
{
    PolylineStyle* record = table.find(key);
    if (!record)
        return nullptr;
    // A level chosen for this zoom: no level chosen (-1) reads as past the end.
    const uint32_t chosen = uint32_t(record->chosenLevel);
    if (record->cachedZoom == std::bit_cast<uint32_t>(view.zoom) && chosen < record->levels.size())
        return &record->levels[chosen];
    return chooseLineLevel(*record, view);
}
// The record's first level, evaluated once on first use.
PolylineStyleLevel* firstLineStyle(PolylineStyleTable& table, uint16_t key, const MapView& view);
// The first level of the key's record with its fill prepared; null when it cannot be.
PolygonStyleLevel* polygonStyle(PolygonStyleTable& table, uint16_t key);
// Prepares the level's fill: 254 none, 255 solid, else the brush of that number over the
// fill colour. False only when a brush is needed and the style has no brushes.
bool prepareFill(PolygonStyleTable& table, PolygonStyleLevel& level);
PointStyleLevel* pointStyle(PointStyleTable& table, uint16_t key, int32_t viewLevel);
PointStyleLevel* firstPointLevel(PointStyleTable& table, uint16_t key);

// The images a point draws with: b the main image, a and c the second and third, flag.
struct PointImages {
    int32_t a = -1;
    int32_t b = -1;
    int32_t c = -1;
    uint32_t flag = 1;
};
void selectPointImages(const SkinStyle& style, const PointStyleLevel* level, bool tilted, PointImages& out);
// The level whose point styles apply in the tilted view to a point a rows below the row
// 13.3 degrees under the horizon, on a ground of b rows, at view level `level`.
int32_t depthLevel(const SkinStyle& style, int32_t b, int32_t a, int32_t level);

// The manoeuvre line's style (type 304): the style's own record refilled from colours 14
// and 15 for the view.
PolylineStyleLevel* manoeuvreLineStyle(SkinStyle& style, const MapView& view);
// The line style of an object: the manoeuvre line's for type 304; others look up
// styleKey(type, kind).
inline PolylineStyleLevel* objectStyle(SkinStyle& style, const MapView& view, uint32_t type, uint32_t kind)
{
    if (type == 304)
        return manoeuvreLineStyle(style, view);
    return lineStyle(style.polylineStyles, styleKey(type, kind), view);
}
// Colour n's width for the view, low 8 bits; 0 past the table.
uint32_t colourWidth(const SkinStyle& style, const MapView& view, uint32_t n);
// Half the width of 5 x LogPixel metres at the view's scale.
int32_t halfMarkWidth(const SkinStyle& style, const MapView& view);
